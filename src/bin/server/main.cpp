// zarnok-server: the game server. Players connect, join the shared arena and
// drive, aim and shoot in it; the server runs the arena at 60 ticks a second.
//
//   zarnok-server [--features MASK] [address]
//       address: default 127.0.0.1:33333; port 0 picks a free one
//       MASK: the announcement's features (default 0xf); 0x7 offers what a
//             server before the layout fingerprint did, 0x3 one before the
//             tank controls
//
// The first line names the address it listens on. Each line is flushed at once
// so that a process reading the pipe sees it immediately. SIGINT or SIGTERM ends
// the arena: every player is told, then the process exits.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "engine/app.h"
#include "engine/fixed_tick.h"
#include "networking/print.h"
#include "server/server_app.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  uint32_t features = zk::server_features;
  int arg = 1;
  if (argc > 2 && std::string(argv[1]) == "--features") {
    char* end = nullptr;
    const unsigned long mask = std::strtoul(argv[2], &end, 0);
    // Snapshots and inputs are what a joined player is: never offered without them.
    const uint32_t needed = zk::arena_feature_snapshots | zk::arena_feature_inputs;
    if (!*argv[2] || *end || mask > zk::server_features || (mask & needed) != needed) {
      std::fprintf(stderr, "zarnok-server: --features takes a mask of 0x%x with 0x%x in it: %s\n", zk::server_features,
                   needed, argv[2]);
      return 2;
    }
    features = uint32_t(mask);
    arg = 3;
  }
  std::string text = argc > arg ? argv[arg] : "127.0.0.1:33333";
  auto address = zk::SocketAddress::parse(text);
  if (!address) {
    std::fprintf(stderr, "zarnok-server: not an address (host:port or [v6]:port): %s\n", text.c_str());
    return 2;
  }
  zk::SocketAddress bound;
  auto socket = zk::start_server_socket(*address, &bound);
  if (!socket) {
    std::fprintf(stderr, "zarnok-server: %s\n", socket.error().message.c_str());
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  zk::print_line(fmt::format("Listening on {}", bound));

  zk::App app;
  zk::assemble_server(app, std::move(socket).value(), zk::ServerOutput{[](const std::string& l) { zk::print_line(l); }},
                      features);
  zk::add_stop_on_flag(app, &g_stop);
  app.set_runner(zk::fixed_rate_runner(zk::server_tick_hz));
  zk::Result<int> ran = app.run();
  // The socket thread is woken for the farewells; give it the moment to send them.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!ran) {
    std::fprintf(stderr, "zarnok-server: %s\n", ran.error().message.c_str());
    return 1;
  }
  return *ran;
}
