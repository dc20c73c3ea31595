// zarnok-arena-figures: the real client, headless, joins a game server through
// the seeded relay while bots drive, and prints what a player would see.
//
//   zarnok-arena-figures --server HOST:PORT [--bots N] [--seconds S] [--seed K] [--profile TEXT] [--bots-fire]
//
// The profile defaults to the target network (50ms+-10ms,loss=5%,dup=1%,reorder=1%);
// the bots drive and aim, and fire too with --bots-fire.
#include "arena_figures/arena_figures.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
int usage() {
  std::fprintf(stderr,
               "usage: zarnok-arena-figures --server HOST:PORT [--bots N] [--seconds S] [--seed K] [--profile TEXT] "
               "[--bots-fire]\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  zk::FiguresOptions options;
  bool have_server = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--bots-fire") {
      options.bots_fire = true;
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
    } else {
      return usage();
    }
  }
  if (!have_server) return usage();
  auto figures = zk::measure_arena(options);
  if (!figures) {
    std::fprintf(stderr, "zarnok-arena-figures: %s\n", figures.error().message.c_str());
    return 1;
  }
  std::printf("%s\n", zk::to_string(*figures).c_str());
  return 0;
}
