// zarnok-bots: headless players against a game server, each a real connection
// from its own UDP socket, that stop by themselves.
//
//   zarnok-bots --server HOST:PORT --count N --seconds S [--seed K] [--fire some|held|never]
//       --fire: the trigger a third of the time (some, the default), on every tick, or never
//
// Prints one line per bot at the end; exits 0 only when every bot joined and
// was still in the arena when it stopped.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bots/bots.h"

namespace {
int usage() {
  std::fprintf(stderr,
               "usage: zarnok-bots --server HOST:PORT --count N --seconds S [--seed K] [--fire some|held|never]\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  zk::BotOptions options;
  bool have_server = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    char* end = nullptr;
    if (a == "--server") {
      auto address = zk::SocketAddress::parse(v);
      if (!address) {
        std::fprintf(stderr, "zarnok-bots: not an address (host:port or [v6]:port): %s\n", v.c_str());
        return 2;
      }
      options.server = *address;
      have_server = true;
    } else if (a == "--count") {
      options.count = std::strtoul(v.c_str(), &end, 10);
      if (*end || options.count == 0 || options.count > 1000) return usage();
    } else if (a == "--seconds") {
      options.seconds = std::strtod(v.c_str(), &end);
      if (*end || !(options.seconds > 0)) return usage();
    } else if (a == "--seed") {
      options.seed = uint32_t(std::strtoul(v.c_str(), &end, 10));
      if (*end) return usage();
    } else if (a == "--fire") {
      if (v != "some" && v != "held" && v != "never") return usage();
      options.fire = v != "never";
      options.hold_trigger = v == "held";
    } else {
      return usage();
    }
  }
  if (!have_server) return usage();
  bool all_stayed = true;
  for (const zk::BotReport& r : zk::run_bots(options)) {
    std::printf("%s\n", zk::to_string(r).c_str());
    all_stayed = all_stayed && r.stayed;
  }
  return all_stayed ? 0 : 1;
}
