/*
 * Turns the session-ending signals into a byte on a socket pair. The handler writes into one end,
 * and CatchSessionEnd hands out the other; the pair is made once and reused on later calls.
 */
#include "start/session_end.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace keldara {
namespace {

int g_signal_socket[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  // The handler does only a write, which is async-signal-safe, and drops its result.
  [[maybe_unused]] const auto written = ::write(g_signal_socket[0], &byte, 1);
}

}  // namespace

int CatchSessionEnd() {
  if (g_signal_socket[1] >= 0) return g_signal_socket[1];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_socket) != 0) return -1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
  return g_signal_socket[1];
}

}  // namespace keldara
