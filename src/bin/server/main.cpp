// zarnok-server: the game server. Players connect, join the shared arena and
// drive, aim and shoot in it; the server runs the arena at 60 ticks a second.
//
//   zarnok-server [--features MASK] [--name NAME] [--bots N] [--agones PORT]
//                 [--shutdown-when-empty SECONDS] [address]
//       address: default 127.0.0.1:33333; port 0 picks a free one
//       N: server-side players, "Bot 1" and on, to play against (0 to 63)
//       MASK: the announcement's features (default 0x3f); 0x1f takes
//             inputs as before compact inputs, 0xf is the sandbox before
//             the game (no rules, no walls), 0x7 offers what a server
//             before the layout fingerprint did, 0x3 one before the tank
//             controls
//       NAME: what a search for games on the network shows (default "Zarnok arena")
//       PORT: the fleet manager's SDK gateway on localhost (default: the
//             AGONES_SDK_HTTP_PORT variable; without either, no fleet)
//       SECONDS: under a fleet, an allocated arena empty this long shuts down
//
// The first line names the address it listens on. Each line is flushed at once
// so that a process reading the pipe sees it immediately. SIGINT or SIGTERM ends
// the arena: every player is told, then the process exits.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "discovery/info_responder.h"
#include "engine/app.h"
#include "engine/fixed_tick.h"
#include "fleet/fleet_link.h"
#include "networking/print.h"
#include "server/fleet_hooks.h"
#include "server/server_app.h"
#include "server/server_bots.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;

constexpr const char* help_text =
    "usage: zarnok-server [--features MASK] [--name NAME] [--bots N] [--agones PORT]\n"
    "                     [--shutdown-when-empty SECONDS] [ADDRESS]\n"
    "  ADDRESS  where to listen (default 127.0.0.1:33333; port 0 picks a free one)\n"
    "  --features MASK  the features announced (default 0x{:x}); 0x7 offers what a server\n"
    "           before the layout fingerprint did, 0x3 one before the tank controls\n"
    "  --name NAME  what a search for games on the network shows (default \"Zarnok arena\")\n"
    "  --bots N  server-side players, \"Bot 1\" and on, to play against (0 to {}; they\n"
    "           count against the arena's {} places)\n"
    "  --agones PORT  the fleet manager's SDK gateway on localhost (default: the\n"
    "           AGONES_SDK_HTTP_PORT variable; without either, no fleet)\n"
    "  --shutdown-when-empty SECONDS  under a fleet, an allocated arena empty this long shuts down\n";
void on_signal(int) { g_stop = 1; }

struct Options {
  uint32_t features = zk::server_features;
  std::string name = "Zarnok arena";
  std::optional<uint16_t> agones_port;
  std::optional<std::chrono::seconds> shutdown_when_empty;
  size_t bots = 0;
  bool help = false;
  std::string address = "127.0.0.1:33333";
};

std::optional<unsigned long> number(const char* text, unsigned long most) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 0);
  if (!*text || *end || n > most) return std::nullopt;
  return n;
}

int usage(const std::string& why) {
  std::fprintf(stderr, "zarnok-server: %s\n", why.c_str());
  return 2;
}

// 0 when the options are good, else the exit status.
int parse(int argc, char** argv, Options& o) {
  if (const char* port = std::getenv("AGONES_SDK_HTTP_PORT"); port && *port) {
    auto p = number(port, 65535);
    if (!p || *p == 0) return usage(fmt::format("AGONES_SDK_HTTP_PORT is no port: {}", port));
    o.agones_port = uint16_t(*p);
  }
  bool address_seen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      return 0;
    } else if (arg == "--bots" && has_value) {
      auto n = number(argv[++i], zk::max_server_bots);
      if (!n) return usage(fmt::format("--bots takes a number of bots, 0 to {}: {}", zk::max_server_bots, argv[i]));
      o.bots = size_t(*n);
    } else if (arg == "--features" && has_value) {
      // Snapshots and inputs are what a joined player is: never offered without them.
      const uint32_t needed = zk::arena_feature_snapshots | zk::arena_feature_inputs;
      auto mask = number(argv[++i], zk::server_features);
      if (!mask || (*mask & needed) != needed)
        return usage(
            fmt::format("--features takes a mask of {:#x} with {:#x} in it: {}", zk::server_features, needed, argv[i]));
      o.features = uint32_t(*mask);
    } else if (arg == "--name" && has_value) {
      o.name = argv[++i];
      if (o.name.size() > zk::max_server_name)
        return usage(fmt::format("--name takes at most {} bytes: {}", zk::max_server_name, o.name));
    } else if (arg == "--agones" && has_value) {
      auto p = number(argv[++i], 65535);
      if (!p || *p == 0) return usage(fmt::format("--agones takes a port: {}", argv[i]));
      o.agones_port = uint16_t(*p);
    } else if (arg == "--shutdown-when-empty" && has_value) {
      auto s = number(argv[++i], 24ul * 3600);
      if (!s || *s == 0) return usage(fmt::format("--shutdown-when-empty takes seconds (1 to 86400): {}", argv[i]));
      o.shutdown_when_empty = std::chrono::seconds(*s);
    } else if (arg.rfind("--", 0) != 0 && !address_seen) {
      o.address = arg;
      address_seen = true;
    } else {
      return usage(fmt::format("unknown or incomplete option: {}", arg));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (int bad = parse(argc, argv, o)) return bad;
  if (o.help) {
    std::fputs(fmt::format(help_text, zk::server_features, zk::max_server_bots, zk::arena_capacity).c_str(), stdout);
    return 0;
  }
  auto address = zk::SocketAddress::parse(o.address);
  if (!address) return usage(fmt::format("not an address (host:port or [v6]:port): {}", o.address));

  auto board = std::make_shared<zk::ServerInfoBoard>(zk::ServerInfo{
      .instance = (uint64_t(std::random_device{}()) << 32) | std::random_device{}(),
      .version = zk::arena_protocol_version,
      .features = o.features,
      .players = 0,
      .capacity = uint8_t(zk::arena_capacity),
      .name = o.name,
  });
  zk::SocketAddress bound;
  auto socket = zk::start_server_socket(*address, &bound, board);
  if (!socket) {
    std::fprintf(stderr, "zarnok-server: %s\n", socket.error().message.c_str());
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  zk::print_line(fmt::format("Listening on {}", bound));

  std::unique_ptr<zk::FleetLink> fleet;
  if (o.agones_port) {
    zk::print_line(fmt::format("fleet: talking to the SDK on localhost:{}", *o.agones_port));
    fleet = std::make_unique<zk::FleetLink>(zk::FleetOptions{
        .port = *o.agones_port,
        .labels = {{"version", std::to_string(zk::arena_protocol_version)},
                   {"features", fmt::format("{:#x}", o.features)}},
        .capacity = unsigned(zk::arena_capacity),
        .watch_allocation = o.shutdown_when_empty.has_value(),
        .log = [](const std::string& l) { zk::print_line(l); },
    });
  }

  zk::App app;
  zk::assemble_server(app, std::move(socket).value(), zk::ServerOutput{[](const std::string& l) { zk::print_line(l); }},
                      o.features);
  if (o.bots > 0) app.add_plugin(zk::ServerBotsPlugin{o.bots, uint32_t(std::random_device{}())});
  zk::add_fleet_hooks(
      app, zk::FleetHooks{
               .board = board, .link = fleet.get(), .shutdown_when_empty = o.shutdown_when_empty, .stop = &g_stop});
  zk::add_stop_on_flag(app, &g_stop);
  app.set_runner(zk::fixed_rate_runner(zk::server_tick_hz));
  zk::Result<int> ran = app.run();
  // The socket thread is woken for the farewells; give it the moment to send them.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // A Shutdown asked for must reach the SDK before the process goes.
  if (fleet) fleet->finish(std::chrono::seconds(5));
  if (!ran) {
    std::fprintf(stderr, "zarnok-server: %s\n", ran.error().message.c_str());
    return 1;
  }
  return *ran;
}
