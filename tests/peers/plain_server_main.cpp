// zarnok-plain-server: a test peer, the small game server that knows only
// Connect and Heartbeat (no arena announcement): what a client must keep
// working with.
//
//   zarnok-plain-server [address]     default 127.0.0.1:33333; port 0 picks a free one
//
// Answers a client's Connect with ConnectAck and SpawnEntity(Tank) (both
// reliable), keeps connected clients alive with transport heartbeats every
// 0.5 s, prints every message it receives with its sender, and forgets
// clients that fall silent. Every line is flushed at once so that a process
// reading the pipe sees it immediately.
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "devserver/server.h"
#include "transport/udp_socket.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::string text = argc > 1 ? argv[1] : "127.0.0.1:33333";
  auto address = zk::SocketAddress::parse(text);
  if (!address) {
    std::fprintf(stderr, "zarnok-plain-server: not an address (host:port or [v6]:port): %s\n", text.c_str());
    return 2;
  }
  std::error_code ec;
  auto socket = zk::UdpSocket::bind(*address, ec);
  if (!socket) {
    std::fprintf(stderr, "zarnok-plain-server: cannot bind %s: %s\n", text.c_str(), ec.message().c_str());
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);

  zk::DevServer server(std::move(socket), [](const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  });
  while (!g_stop) {
    server.poll(zk::Clock::now());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}
