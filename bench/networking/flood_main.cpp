// zarnok-net-flood: does a flood freeze the game or cut its connection?
//
//   zarnok-net-flood [--seconds 15] [--rate 70000] [--sources 49] [--settle 2.5]
//                    [--kinds undecodable,garbage,fragment,empty-ordered]
//                    [--log FILE] [--devserver PATH] [--report-only]
//
// Runs the real client loop headless (ClientPlugin with its socket thread, the
// heartbeat, the receiver and sender systems, about 60 frames per second)
// connected to the dev server (a child process on a free loopback port), while
// datagrams from 127.0.0.2 upward flood the client's port on 127.0.0.1. Then it
// keeps running for --settle seconds, so that the flood's connections time out.
// It prints the longest gap between heartbeats the server received (by the
// arrival times of its "Got Heartbeat" lines), the longest frame, the peak
// growth of resident memory, and whether the connection survived; it exits 1
// when a goal is missed, unless --report-only. Setup failures exit 2.
// --kinds picks the kinds of datagram (all four by default, taking turns);
// --log sends the game's log (standard error) to FILE, e.g. /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "devserver_watch.h"
#include "engine/app.h"
#include "flood_traffic.h"
#include "networking/client_plugin.h"
#include "support/headless/net_client.h"

namespace {
using namespace std::chrono_literals;
using zk::flood::SteadyClock;

constexpr double goal_gap_s = 0.6;
constexpr double goal_frame_ms = 50;
constexpr double goal_rss_mb = 16;

struct Options {
  double seconds = 15;
  double rate = 70000;
  int sources = 49;
  double settle = 2.5;
  std::vector<zk::flood::Kind> kinds{zk::flood::Kind::undecodable, zk::flood::Kind::garbage, zk::flood::Kind::fragment,
                                     zk::flood::Kind::empty_ordered};
  std::string log;
  std::string devserver = ZARNOK_PLAIN_SERVER_PATH;
  bool report_only = false;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "zarnok-net-flood: %s\nusage: zarnok-net-flood [--seconds S] [--rate N] [--sources 1-49] "
               "[--settle S] [--kinds K,K...] [--log FILE] [--devserver PATH] [--report-only]\n",
               why);
  std::exit(2);
}

std::vector<zk::flood::Kind> parse_kinds(const std::string& list) {
  std::vector<zk::flood::Kind> kinds;
  for (size_t at = 0; at <= list.size();) {
    size_t comma = std::min(list.find(',', at), list.size());
    auto kind = zk::flood::kind_named(std::string_view(list).substr(at, comma - at));
    if (!kind) usage(("unknown kind in --kinds " + list).c_str());
    kinds.push_back(*kind);
    at = comma + 1;
  }
  return kinds;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(("missing value for " + a).c_str());
      return argv[++i];
    };
    if (a == "--report-only") o.report_only = true;
    else if (a == "--seconds") o.seconds = std::atof(value().c_str());
    else if (a == "--rate") o.rate = std::atof(value().c_str());
    else if (a == "--sources") o.sources = std::atoi(value().c_str());
    else if (a == "--settle") o.settle = std::atof(value().c_str());
    else if (a == "--kinds") o.kinds = parse_kinds(value());
    else if (a == "--log") o.log = value();
    else if (a == "--devserver") o.devserver = value();
    else usage(("unknown argument " + a).c_str());
  }
  if (o.seconds <= 0 || o.rate < 0 || o.settle < 0) usage("durations and rate must be positive");
  if (o.sources < 1 || o.sources > 49) usage("--sources must be 1 to 49 (127.0.0.2 to 127.0.0.50)");
  return o;
}

[[noreturn]] void setup_failed(const std::string& why) {
  std::fprintf(stdout, "zarnok-net-flood: %s\n", why.c_str());
  std::exit(2);
}

// Resident memory of this process, in bytes.
long resident_bytes() {
  long pages_total = 0, pages_resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(f);
  }
  return pages_resident * ::sysconf(_SC_PAGESIZE);
}

// Samples resident memory every 10 ms and keeps the peak.
class PeakMemory {
 public:
  PeakMemory()
      : thread_([this] {
          while (!stop_) {
            long now = resident_bytes();
            for (long seen = peak_; now > seen && !peak_.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(10ms);
          }
        }) {}
  ~PeakMemory() {
    stop_ = true;
    thread_.join();
  }
  long peak() const { return peak_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{resident_bytes()};
  std::thread thread_;
};

double seconds_between(SteadyClock::time_point a, SteadyClock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The longest stretch of [from, to] without a heartbeat arriving.
double longest_gap(const std::vector<SteadyClock::time_point>& arrivals, SteadyClock::time_point from,
                   SteadyClock::time_point to) {
  double longest = 0;
  SteadyClock::time_point last = from;
  for (auto t : arrivals) {
    if (t < from || t > to) continue;
    longest = std::max(longest, seconds_between(last, t));
    last = t;
  }
  return std::max(longest, seconds_between(last, to));
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);

  zk::flood::DevServerWatch server;
  std::string error;
  if (!server.start(options.devserver, "127.0.0.1:0", error)) setup_failed(error);
  auto listening = server.wait_for_prefix("Listening on ", 5000ms);
  if (!listening) setup_failed("the dev server did not start");
  const auto server_address = zk::SocketAddress::parse(*listening);
  if (!server_address) setup_failed("the dev server printed no address: " + *listening);

  zk::flood::Flood flood;
  if (!flood.open(options.sources, error)) setup_failed(error);

  zk::App app;
  app.add_plugin(zk::MinimalPlugins{});
  if (auto added = zk::test::add_client_networking(app); !added)
    setup_failed("networking cannot start: " + added.error().message);
  zk::ConnectedServer& connection = app.world().resource<zk::ConnectedServer>();

  // What the debug window's Connect does; then frames until connected.
  zk::request_connect(app.world(), *server_address);
  auto next_frame = SteadyClock::now();
  auto frame = [&] {
    app.update();
    next_frame += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next_frame);
  };
  for (auto give_up = SteadyClock::now() + 5s; !connection.server() && SteadyClock::now() < give_up;) frame();
  if (!connection.server()) setup_failed("the client did not connect to the dev server");
  auto client_text = server.wait_for_prefix("Got Connect from ", 2000ms);
  if (!client_text) setup_failed("the dev server did not report the client");
  const auto client_address = zk::SocketAddress::parse(*client_text);
  if (!client_address) setup_failed("unreadable client address: " + *client_text);
  const std::string heartbeat_line = "Got Heartbeat from " + *client_text;
  if (!options.log.empty()) {
    int fd = ::open(options.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) setup_failed("cannot open " + options.log + ": " + std::strerror(errno));
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  // A few quiet frames, so the baseline includes a warm client.
  for (int i = 0; i < 30; ++i) frame();

  const long baseline = resident_bytes();
  double longest_frame_ms = 0;
  bool survived = true;
  double lost_at = -1;
  PeakMemory memory;
  const auto flood_start = SteadyClock::now();
  flood.start(zk::SocketAddress::loopback_v4(client_address->port()), options.rate, options.kinds, 20261217);
  const auto flood_end =
      flood_start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(options.seconds));
  const auto settle_end =
      flood_end + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(options.settle));
  next_frame = SteadyClock::now();
  bool flooding = true;
  while (SteadyClock::now() < settle_end) {
    if (flooding && SteadyClock::now() >= flood_end) {
      flood.stop();
      flooding = false;
    }
    const auto before = SteadyClock::now();
    app.update();
    longest_frame_ms = std::max(longest_frame_ms, seconds_between(before, SteadyClock::now()) * 1000);
    const bool connected = connection.server() && connection.server()->addr() == *server_address;
    if (survived && !connected) {
      survived = false;
      lost_at = seconds_between(flood_start, SteadyClock::now());
    }
    next_frame += std::chrono::microseconds(16667);
    if (next_frame < SteadyClock::now()) next_frame = SteadyClock::now();  // no catching up after a stall
    std::this_thread::sleep_until(next_frame);
  }
  flood.stop();
  const long peak = memory.peak();
  const long settled = resident_bytes();
  const double gap = longest_gap(server.arrivals(heartbeat_line), flood_start, settle_end);
  server.stop();

  const auto& c = flood.counts();
  const double rss_mb = double(peak - baseline) / (1 << 20);
  std::printf(
      "flood: %.1f s from %d sources (127.0.0.2-127.0.0.%d) to %s, %.0f datagrams/s asked: %llu sent "
      "(undecodable %llu, garbage %llu, fragment %llu, empty ordered %llu; %llu send errors)\n",
      options.seconds, options.sources, 1 + options.sources,
      zk::SocketAddress::loopback_v4(client_address->port()).to_string().c_str(), options.rate,
      (unsigned long long)c.total(), (unsigned long long)c.undecodable.load(), (unsigned long long)c.garbage.load(),
      (unsigned long long)c.fragment.load(), (unsigned long long)c.empty_ordered.load(),
      (unsigned long long)c.send_errors.load());
  std::printf("longest heartbeat gap at the server: %.3f s (goal <= %.1f s)\n", gap, goal_gap_s);
  std::printf("longest frame: %.1f ms (goal <= %.0f ms)\n", longest_frame_ms, goal_frame_ms);
  std::printf("peak RSS growth: %.1f MB (goal <= %.0f MB); %.1f MB above the baseline %.1f s after the flood\n", rss_mb,
              goal_rss_mb, double(settled - baseline) / (1 << 20), options.settle);
  if (survived) std::printf("connection survived: yes\n");
  else std::printf("connection survived: no (lost %.2f s after the flood began)\n", lost_at);
  const bool met = gap <= goal_gap_s && longest_frame_ms <= goal_frame_ms && rss_mb <= goal_rss_mb && survived;
  std::printf("goals %s\n", met ? "met" : "NOT met");
  std::fflush(stdout);
  // The socket thread is detached and runs forever: leave without running
  // destructors of what it might still touch.
  std::_Exit(met || options.report_only ? 0 : 1);
}
