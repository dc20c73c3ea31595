// zarnok-find-games: one search for games on the local networks, as the
// client's "Find games on this network" button makes it, printed one game a
// line, for tests that run it inside a network namespace.
//
//   zarnok-find-games [--port P]... [--no-ipv4] [--no-ipv6] [--no-loopback]
//   game<TAB>NAME<TAB>ADDRESS<TAB>PLAYERS/CAPACITY<TAB>PING ms<TAB>vVERSION features 0xF
#include "base/escape.h"
#include "discovery/game_finder.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  zk::FinderOptions options;
  options.ports.clear();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) options.ports.push_back(uint16_t(std::strtoul(argv[++i], nullptr, 10)));
    else if (a == "--no-ipv4") options.ipv4_broadcast = false;
    else if (a == "--no-ipv6") options.ipv6_multicast = false;
    else if (a == "--no-loopback") options.loopback = false;
    else {
      std::fprintf(stderr, "zarnok-find-games: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (options.ports.empty()) options.ports.push_back(zk::default_game_port);
  auto finder = zk::GameFinder::make(options);
  if (!finder) {
    std::fprintf(stderr, "zarnok-find-games: %s\n", finder.error().message.c_str());
    return 1;
  }
  finder->start(zk::GameFinder::Clock::now());
  while (finder->searching(zk::GameFinder::Clock::now())) {
    finder->poll(zk::GameFinder::Clock::now());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (const auto& t : finder->targets()) std::fprintf(stderr, "asked %s\n", t.to_string().c_str());
  for (const auto& e : finder->send_errors()) std::fprintf(stderr, "could not ask %s\n", e.c_str());
  for (const auto& g : finder->games()) {
    std::printf("%s\n",
                fmt::format("game\t{}\t{}\t{}/{}\t{} ms\tv{} features {:#x}", zk::escape_text(g.info.name), g.address,
                            g.info.players, g.info.capacity, g.ping.count(), g.info.version, g.info.features)
                    .c_str());
  }
  return 0;
}
