#pragma once
// The end of the session reaches an interactive program as a signal (SIGTERM, SIGHUP, SIGINT);
// its window then unloads as the close box unloads it. The handler only writes a byte to a
// socket, which the window's thread reads once the window is there; a signal that comes
// before is kept until then.

namespace keldara {

// Installs the handlers; gives the end of the socket the window reads, or -1 when none could
// be made (the signals then end the program as they always do).
int CatchSessionEnd();

}  // namespace keldara
