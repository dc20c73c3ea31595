// The figures the F3 overlay shows: frame statistics stepped on a manual clock,
// and the network histories built from the socket thread's snapshots.
#include "engine/engine.h"
#include "engine/frame_stats.h"
#include "networking/network_stats.h"
#include "transport/transport.h"

#include <gtest/gtest.h>

#include <array>

namespace zk {
namespace {

using namespace std::chrono_literals;

// An app stepped on a manual clock, recording frame statistics.
struct ManualFrames {
  ManualFrames() {
    app.add_plugin(MinimalPlugins{});
    app.insert_resource(FrameStats{});
    app.add_system(Stage::pre_update, "frame_stats_system", frame_stats_system);
  }
  void frames(int n, double seconds) {
    app.world().resource<TimeSource>().manual_delta = seconds;
    for (int i = 0; i < n; ++i) app.update();
  }
  const FrameStats& stats() { return app.world().resource<FrameStats>(); }
  App app;
};

TEST(FrameStats, MeanP99WorstAndFps) {
  struct Case {
    int slow;  // frames of 40 ms among 200, the rest 16 ms
    double mean, p99, worst;
  };
  // The 99th percentile of 200 frames is the 198th smallest: two slow frames
  // stay above it, three reach it.
  const std::array<Case, 3> cases = {{{0, 16.0, 16.0, 16.0}, {2, 16.24, 16.0, 40.0}, {3, 16.36, 40.0, 40.0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slow);
    ManualFrames m;
    m.frames(200 - c.slow, 0.016);
    m.frames(c.slow, 0.040);
    ASSERT_EQ(m.stats().count(), 200u);
    EXPECT_NEAR(m.stats().mean_ms(), c.mean, 1e-3);
    EXPECT_NEAR(m.stats().p99_ms(), c.p99, 1e-3);
    EXPECT_NEAR(m.stats().worst_ms(), c.worst, 1e-3);
    EXPECT_NEAR(m.stats().fps(), 1000.0 / c.mean, 1e-2);
  }
}

TEST(FrameStats, OnlyTheLastFramesCount) {
  ManualFrames m;
  EXPECT_EQ(m.stats().fps(), 0.0);  // nothing recorded yet
  m.frames(1, 0.100);
  m.frames(int(FrameStats::capacity) - 1, 0.010);
  EXPECT_NEAR(m.stats().worst_ms(), 100.0, 1e-3);  // still in the ring
  m.frames(1, 0.020);
  EXPECT_EQ(m.stats().count(), FrameStats::capacity);
  EXPECT_NEAR(m.stats().worst_ms(), 20.0, 1e-3);  // the 100 ms frame has left it
  std::array<float, FrameStats::capacity> ordered{};
  ASSERT_EQ(m.stats().copy_ordered(ordered.data()), FrameStats::capacity);
  EXPECT_NEAR(ordered.front(), 10.0f, 1e-3f);
  EXPECT_NEAR(ordered.back(), 20.0f, 1e-3f);
}

// A snapshot of one peer whose counters grow by the given amounts per 250 ms.
TransportSnapshot snapshot_at(const SocketAddress& peer, int step, uint64_t sent, uint64_t resent) {
  ConnectionStats s;
  s.add_rtt_sample(std::chrono::milliseconds(30 + step % 2 * 10));
  s.reliable_sent = sent * uint64_t(step);
  s.resent = resent * uint64_t(step);
  s.datagrams_sent = 30 * uint64_t(step);      // 120 a second
  s.datagrams_received = 15 * uint64_t(step);  // 60 a second
  s.bytes_sent = 1000 * uint64_t(step);        // 4 kB a second
  s.bytes_received = 500 * uint64_t(step);     // 2 kB a second
  s.in_flight = 3;
  return {Instant{} + 1h + step * snapshot_interval, {PeerStats{peer, s}}};
}

TEST(NetworkStats, RatesAndLossOverTheirWindows) {
  const SocketAddress server = *SocketAddress::parse("127.0.0.1:40000");
  const SocketAddress other = *SocketAddress::parse("127.0.0.1:40001");
  NetworkStats stats;
  EXPECT_EQ(stats.latest(), nullptr);
  // 20 s of snapshots: the first 10 s lose half, the last 10 s one in ten.
  for (int step = 0; step <= 40; ++step) stats.add(snapshot_at(server, step, 10, 5), server);
  for (int step = 41; step <= 80; ++step) {
    TransportSnapshot s = snapshot_at(server, step, 10, 1);
    s.peers.front().stats.resent = 5 * 40 + 1 * uint64_t(step - 40);
    s.peers.push_back({other, {}});  // someone else's figures are not ours
    stats.add(s, server);
  }
  ASSERT_NE(stats.latest(), nullptr);
  EXPECT_EQ(stats.latest()->in_flight, 3u);
  EXPECT_NEAR(stats.loss_percent(), 10.0, 1e-9);
  EXPECT_NEAR(stats.datagrams_out_per_second(), 120.0, 1e-9);
  EXPECT_NEAR(stats.datagrams_in_per_second(), 60.0, 1e-9);
  EXPECT_NEAR(stats.kilobytes_out_per_second(), 4.0, 1e-9);
  EXPECT_NEAR(stats.kilobytes_in_per_second(), 2.0, 1e-9);
  EXPECT_NEAR(stats.rtt_ms(), 30.0, 1e-9);  // step 80 samples 30 ms
  EXPECT_EQ(stats.rtt_history().size(), 40u);

  // Another server starts afresh; no server keeps nothing.
  stats.add(snapshot_at(other, 1, 10, 0), other);
  EXPECT_EQ(stats.rtt_history().size(), 1u);
  EXPECT_EQ(stats.loss_percent(), 0.0);
  stats.add(snapshot_at(other, 2, 10, 0), std::nullopt);
  EXPECT_EQ(stats.latest(), nullptr);
}

}  // namespace
}  // namespace zk
