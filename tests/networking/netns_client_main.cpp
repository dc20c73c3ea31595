// zarnok-netns-client <server address>: the game's networking, headless, for
// the two-namespace test. The real ClientPlugin (its own socket and socket
// thread), the heartbeat and debug_tick at about 60 frames per second; it
// presses Connect once, as the debug window does, and prints what the game
// prints. It ends once the connection has come and gone, once a connect has
// failed, or after 30 s.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/app.h"
#include "networking/client_plugin.h"
#include "support/headless/net_client.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc != 2) {
    std::fprintf(stderr, "usage: zarnok-netns-client <server address>\n");
    return 2;
  }
  auto server = zk::SocketAddress::parse(argv[1]);
  if (!server) {
    std::fprintf(stderr, "zarnok-netns-client: not an address: %s\n", argv[1]);
    return 2;
  }

  zk::App app;
  app.add_plugin(zk::MinimalPlugins{});
  if (auto added = zk::test::add_client_networking(app); !added) {
    std::fprintf(stderr, "zarnok-netns-client: %s\n", added.error().message.c_str());
    return 1;
  }
  zk::ConnectedServer& connection = app.world().resource<zk::ConnectedServer>();
  zk::request_connect(app.world(), *server);
  bool was_connected = false;
  const auto start = std::chrono::steady_clock::now();
  auto next_frame = start;
  while (std::chrono::steady_clock::now() - start < 30s) {
    app.update();
    if (connection.server()) was_connected = true;
    const bool idle = !connection.server() && !connection.connect_address();
    if (idle) return was_connected ? 0 : 3;
    next_frame += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next_frame);
  }
  return 4;
}
