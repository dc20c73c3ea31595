// zarnok-server-flood: do strangers' floods cost the players of an arena?
//
//   zarnok-server-flood [--seconds 10] [--rate 150000] [--sources 49] [--bots 16]
//                       [--seed 1] [--report-only]
//
// Starts zarnok-server as a child process on a free loopback port, floods it
// from --sources loopback addresses (127.0.0.2 upward) at --rate datagrams a
// second in all (undecodable messages, garbage, fragments that never complete,
// empty ordered packets, taking turns) while --bots headless players play for
// --seconds. Prints each bot's line, the longest snapshot gap of any bot, what
// the flood sent and whether the server fell behind its tick. Exits 1 when a
// bot did not stay joined (unless --report-only); setup failures exit 2.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bots/bots.h"
#include "devserver_watch.h"
#include "flood_traffic.h"

namespace {
using namespace std::chrono_literals;

struct Options {
  double seconds = 10;
  double rate = 150000;
  int sources = 49;
  size_t bots = 16;
  uint32_t seed = 1;
  bool report_only = false;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "zarnok-server-flood: %s\nusage: zarnok-server-flood [--seconds S] [--rate N] [--sources 1-49] "
               "[--bots N] [--seed K] [--report-only]\n",
               why);
  std::exit(2);
}

[[noreturn]] void setup_failed(const std::string& why) {
  std::fprintf(stderr, "zarnok-server-flood: %s\n", why.c_str());
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--report-only") {
      o.report_only = true;
      continue;
    }
    if (i + 1 >= argc) usage(("missing value for " + a).c_str());
    const char* v = argv[++i];
    if (a == "--seconds") o.seconds = std::atof(v);
    else if (a == "--rate") o.rate = std::atof(v);
    else if (a == "--sources") o.sources = std::atoi(v);
    else if (a == "--bots") o.bots = size_t(std::atoi(v));
    else if (a == "--seed") o.seed = uint32_t(std::atoi(v));
    else usage(("unknown option " + a).c_str());
  }
  if (!(o.seconds > 0) || !(o.rate > 0) || o.sources < 1 || o.sources > 49 || o.bots < 1) usage("bad value");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  zk::flood::DevServerWatch server;
  std::string error;
  if (!server.start(ZARNOK_SERVER_PATH, "127.0.0.1:0", error)) setup_failed(error);
  auto listening = server.wait_for_prefix("Listening on ", 5000ms);
  if (!listening) setup_failed("the server did not start");
  const auto address = zk::SocketAddress::parse(*listening);
  if (!address) setup_failed("the server printed no address: " + *listening);

  zk::flood::Flood flood;
  if (!flood.open(options.sources, error)) setup_failed(error);
  flood.start(*address, options.rate,
              {zk::flood::Kind::undecodable, zk::flood::Kind::garbage, zk::flood::Kind::fragment,
               zk::flood::Kind::empty_ordered},
              options.seed);
  const auto started = zk::flood::SteadyClock::now();
  const auto reports = zk::run_bots({*address, options.bots, options.seconds, options.seed});
  const double elapsed = std::chrono::duration<double>(zk::flood::SteadyClock::now() - started).count();
  flood.stop();

  bool all_stayed = true;
  double longest_gap = 0;
  for (const zk::BotReport& r : reports) {
    std::printf("%s\n", zk::to_string(r).c_str());
    all_stayed = all_stayed && r.stayed;
    longest_gap = std::max(longest_gap, r.longest_gap_ms);
  }
  const auto& c = flood.counts();
  std::printf("flood: %llu datagrams from %d sources in %.1f s (%.0f a second), %llu send errors\n",
              static_cast<unsigned long long>(c.total()), options.sources, elapsed, double(c.total()) / elapsed,
              static_cast<unsigned long long>(c.send_errors.load()));
  std::printf("bots: %zu, %s; longest snapshot gap %.0f ms\n", reports.size(),
              all_stayed ? "every one stayed joined" : "NOT every one stayed joined", longest_gap);
  const bool behind = server.wait_for_prefix("warning fixed tick", 0ms).has_value();
  std::printf("server tick: %s\n", behind ? "fell behind at least once" : "kept up");
  return all_stayed || options.report_only ? 0 : 1;
}
