// zarnok-arena-figures: the real client, headless, joins a game server through
// the seeded relay while bots drive, and prints what a player would see.
//
//   zarnok-arena-figures --server HOST:PORT [--bots N] [--seconds S] [--seed K] [--profile TEXT] [--bots-fire]
//   zarnok-arena-figures --server HOST:PORT --players [--pid PID] [--repeats N] [--idle S] [--seed K] [--profile TEXT]
//
// The profile defaults to the target network (50ms+-10ms,loss=5%,dup=1%,reorder=1%);
// the bots drive and aim, and fire too with --bots-fire. --players measures
// what one player sees of another instead (player_figures.h): starts after
// idle, stops, leavers, loss, and with the server's PID a 3 s stall of it.
#include "arena_figures/arena_figures.h"
#include "arena_figures/player_figures.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
int usage() {
  std::fprintf(stderr,
               "usage: zarnok-arena-figures --server HOST:PORT [--bots N] [--seconds S] [--seed K] [--profile TEXT] "
               "[--bots-fire]\n"
               "       zarnok-arena-figures --server HOST:PORT --players [--pid PID] [--repeats N] [--idle S] "
               "[--seed K] [--profile TEXT]\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  zk::FiguresOptions options;
  zk::PlayerFiguresOptions players;
  bool have_server = false, measure_players = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--bots-fire") {
      options.bots_fire = true;
      continue;
    }
    if (a == "--players") {
      measure_players = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    char* end = nullptr;
    if (a == "--server") {
      auto address = zk::SocketAddress::parse(v);
      if (!address) {
        std::fprintf(stderr, "zarnok-arena-figures: not an address (host:port or [v6]:port): %s\n", v.c_str());
        return 2;
      }
      options.server = *address;
      have_server = true;
    } else if (a == "--bots") {
      options.bots = std::strtoul(v.c_str(), &end, 10);
      if (*end || options.bots > 63) return usage();
    } else if (a == "--seconds") {
      options.seconds = std::strtod(v.c_str(), &end);
      if (*end || !(options.seconds > 0)) return usage();
    } else if (a == "--seed") {
      options.seed = uint32_t(std::strtoul(v.c_str(), &end, 10));
      if (*end) return usage();
    } else if (a == "--profile") {
      auto profile = zk::LinkProfile::parse(v);
      if (!profile) {
        std::fprintf(stderr, "zarnok-arena-figures: %s\n", profile.error().message.c_str());
        return 2;
      }
      options.profile = *profile;
    } else if (a == "--pid") {
      players.server_pid = pid_t(std::strtol(v.c_str(), &end, 10));
      if (*end || players.server_pid <= 0) return usage();
    } else if (a == "--repeats") {
      players.repeats = int(std::strtol(v.c_str(), &end, 10));
      if (*end || players.repeats < 1 || players.repeats > 100) return usage();
    } else if (a == "--idle") {
      players.idle_seconds = std::strtod(v.c_str(), &end);
      if (*end || !(players.idle_seconds >= 0)) return usage();
    } else {
      return usage();
    }
  }
  if (!have_server) return usage();
  if (measure_players) {
    players.server = options.server;
    players.profile = options.profile;
    players.seed = options.seed;
    auto figures = zk::measure_players(players);
    if (!figures) {
      std::fprintf(stderr, "zarnok-arena-figures: %s\n", figures.error().message.c_str());
      return 1;
    }
    std::printf("%s\n", zk::to_string(*figures).c_str());
    return 0;
  }
  auto figures = zk::measure_arena(options);
  if (!figures) {
    std::fprintf(stderr, "zarnok-arena-figures: %s\n", figures.error().message.c_str());
    return 1;
  }
  std::printf("%s\n", zk::to_string(*figures).c_str());
  return 0;
}
