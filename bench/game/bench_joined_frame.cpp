// The joined client's frame in a full arena: every system of the real client
// (headless: no window, renderer or GUI, so everything but the GL present)
// joined to a real zarnok-server on loopback where 63 bots hold the trigger.
//
//   scripts/in-loopback-netns build/release/bench/game/bench_joined_frame
//
// frame_p50_ms, frame_p99_ms: the client thread's CPU time for one frame,
// frames paced at 60 a second of real time (the network's clock is real).
// Goal: under 4 ms. remote_tanks and replicated (tanks and bullets held) say what the frame had to show.
#include "base/log.h"
#include "client/client_app.h"
#include "engine/engine.h"
#include "networking/arena_stats.h"
#include "networking/connect.h"
#include "support/process/child_process.h"
#include "transport/address.h"
#include "replication/registry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace zk;
using namespace std::chrono_literals;

const bool smoke = std::getenv("ZARNOK_BENCH_SMOKE") != nullptr;

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Args: the bots beside the client, then the seconds of firing before measuring.
void BM_JoinedFrame(benchmark::State& st) {
  const auto bots = int(st.range(0));
  const auto warm_up = std::chrono::seconds(st.range(1));
  test::ChildProcess server({ZARNOK_SERVER_PATH, "127.0.0.1:0"});
  const auto address_text = server.wait_for_rest("Listening on ", 10s);
  if (!address_text) return st.SkipWithError("the server did not start");
  const auto run_seconds = std::chrono::duration_cast<std::chrono::seconds>(warm_up).count() + 60;
  test::ChildProcess fleet({ZARNOK_BOTS_PATH, "--server", *address_text, "--count", std::to_string(bots), "--seconds",
                            std::to_string(run_seconds), "--fire", "held"});
  App app;
  ClientOptions o;
  o.headless = true;
  if (!assemble_client(app, o)) return st.SkipWithError("client could not start");
  app.set_manual_delta(1.0 / 60.0);
  app.update();
  request_connect(app.world(), SocketAddress::parse(*address_text).value());
  auto next = std::chrono::steady_clock::now();
  const auto frame = [&] {
    next += std::chrono::microseconds(16'667);
    std::this_thread::sleep_until(next);
    const double start = thread_cpu_ms();
    app.update();
    return thread_cpu_ms() - start;
  };
  const auto warm_end = std::chrono::steady_clock::now() + warm_up;
  while (std::chrono::steady_clock::now() < warm_end) frame();
  const ArenaStats& stats = app.world().resource<ArenaStats>();
  if (!stats.joined) return st.SkipWithError("the client did not join");
  std::vector<double> costs;
  for (auto _ : st) {
    const double ms = frame();
    costs.push_back(ms);
    st.SetIterationTime(ms / 1e3);
  }
  st.counters["frame_p50_ms"] = percentile(costs, 0.5);
  st.counters["frame_p99_ms"] = percentile(costs, 0.99);
  st.counters["remote_tanks"] = double(stats.players);
  st.counters["replicated"] = double(app.world().view<Replicated>().count());
}
BENCHMARK(BM_JoinedFrame)
    ->Args(smoke ? std::vector<int64_t>{4, 2} : std::vector<int64_t>{63, 16})
    ->Iterations(smoke ? 60 : 1200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
