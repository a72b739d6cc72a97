/*
 * Probes the environment's displays without opening them through Qt. A QT_QPA_PLATFORM that names
 * neither xcb nor wayland counts as a display without a probe. Otherwise DISPLAY is parsed and its
 * X server's socket or TCP port is connected to. After that, WAYLAND_DISPLAY's socket is tried. A
 * probe connection is closed as soon as it answers.
 */
#include "start/display.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace keldara {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Connects to a Unix socket, in the abstract namespace when `abstract`; true when it answers.
bool UnixSocketAnswers(const std::string& path, bool abstract) {
  // An abstract address starts with a NUL byte, hence `offset` 1. A path that would not fit in
  // sun_path after that byte is refused.
  sockaddr_un address{};
  const std::size_t offset = abstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The length counts the path without a trailing NUL, because an abstract name is exactly that
  // many bytes. For "/tmp/.X11-unix/X0" it is offsetof(sun_path) + 1 + 17.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  ::close(fd);
  return answers;
}

bool TcpAnswers(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool answers = false;
  // Each resolved address is tried in turn until one accepts; a socket that cannot be made skips
  // that address.
  for (addrinfo* at = found; at != nullptr && !answers; at = at->ai_next) {
    const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) continue;
    answers = ::connect(fd, at->ai_addr, at->ai_addrlen) == 0;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return answers;
}

// DISPLAY is [host]:number[.screen]; the local server listens on /tmp/.X11-unix/X<number>
// (and the same name in the abstract namespace), a remote one on TCP port 6000 + number.
bool XDisplayAnswers(const std::string& display) {
  // The last colon splits host from number. For "localhost:10.0" the host is "localhost", the
  // number is "10" after ".0" is cut, and the port is 6010.
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  // At most five digits keeps std::stoi and 6000 + number from overflowing.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 5) {
    return false;
  }
  // For ":0" the host is empty, so the socket /tmp/.X11-unix/X0 is tried first in the abstract
  // namespace and then as a file.
  if (host.empty() || host == "unix") {
    const std::string socket = "/tmp/.X11-unix/X" + number;
    return UnixSocketAnswers(socket, true) || UnixSocketAnswers(socket, false);
  }
  if (host.front() == '/') return UnixSocketAnswers(display, false);  // a launchd-style socket path
  return TcpAnswers(host, 6000 + std::stoi(number));
}

bool WaylandAnswers(const std::string& display) {
  // The caller passes only a non-empty name, so front() is defined. A relative name such as
  // "wayland-0" is looked for in XDG_RUNTIME_DIR, and none is found when that variable is unset.
  if (display.front() == '/') return UnixSocketAnswers(display, false);
  const std::string runtime = Environment("XDG_RUNTIME_DIR");
  return !runtime.empty() && UnixSocketAnswers(runtime + "/" + display, false);
}

}  // namespace

bool DisplayAvailable() {
  const std::string platform = Environment("QT_QPA_PLATFORM");
  // rfind(…, 0) is a prefix test, so "xcb" and "wayland-egl" both fall through to the probes
  // below.
  if (!platform.empty() && platform.rfind("xcb", 0) != 0 && platform.rfind("wayland", 0) != 0) return true;
  const std::string x_display = Environment("DISPLAY");
  if (!x_display.empty() && XDisplayAnswers(x_display)) return true;
  const std::string wayland_display = Environment("WAYLAND_DISPLAY");
  return !wayland_display.empty() && WaylandAnswers(wayland_display);
}

}  // namespace keldara
