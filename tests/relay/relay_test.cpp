// The relay between real loopback UDP peers: what an echo server and its
// clients see is the profile that was asked for.
#include "relay/relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "peers.h"
#include "support/app/sanitized.h"

namespace zk::test {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Relay> start(const RelaySettings& settings) {
  auto relay = Relay::start(settings);
  if (!relay) ADD_FAILURE() << relay.error().message;
  return relay ? std::move(*relay) : nullptr;
}

LinkProfile profile(const char* text) {
  auto p = LinkProfile::parse(text);
  EXPECT_TRUE(p) << text;
  return p ? *p : LinkProfile{};
}

// One probe every `gap`, paced on the clock so that a late wake-up does not
// stretch the whole run.
void send_paced(Peer& from, const SocketAddress& to, uint32_t count, Clock::duration gap, uint32_t tag = 0) {
  const auto first = Clock::now();
  for (uint32_t i = 0; i < count; ++i) {
    std::this_thread::sleep_until(first + i * gap);
    from.send(Probe{i, tag, now_ns(), 0}, to);
  }
}

// Waits until `peer` has had nothing new for `quiet`, at most `limit`.
void settle(const Peer& peer, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  size_t seen = peer.arrivals().size();
  auto last_change = Clock::now();
  while (Clock::now() < until && Clock::now() - last_change < quiet) {
    std::this_thread::sleep_for(5ms);
    const size_t now_seen = peer.arrivals().size();
    if (now_seen != seen) {
      seen = now_seen;
      last_change = Clock::now();
    }
  }
}

double ms_between(int64_t from_ns, int64_t to_ns) { return double(to_ns - from_ns) / 1e6; }

struct Rig {
  std::unique_ptr<Peer> server = Peer::bind(SocketAddress::loopback_v4(0), true);
  std::unique_ptr<Peer> client = Peer::bind(SocketAddress::loopback_v4(0), false);
  std::unique_ptr<Relay> relay;

  explicit Rig(RelaySettings settings) {
    settings.server = server->address();
    relay = start(settings);
  }
};

// Gaps wider than both jitter widths together, so that no datagram has to
// wait for the one before it and each delay is the drawn one. The jitter is
// wide beside a busy machine's late wake-ups (a few ms at a load of 9 on two
// cores), and the checks read quartiles, which a few such outliers hardly move.
// Under a sanitizer, beside a whole suite built the same way, the relay's
// thread wakes later still (a median 4.3 ms late seen on fifteen busy cores).
TEST(Relay, OneWayDelaysFollowTheProfileEachWay) {
  RelaySettings settings;
  settings.up = profile("20ms+-8ms");
  settings.down = profile("40ms+-10ms");
  Rig rig(settings);
  ASSERT_TRUE(rig.relay);
  const uint32_t n = 100;
  send_paced(*rig.client, rig.relay->listen_address(), n, 40ms);
  ASSERT_TRUE(rig.client->wait_for(n, 3s));

  std::vector<double> up, down;
  for (const Arrival& a : rig.server->arrivals()) up.push_back(ms_between(a.probe.sent_ns, a.at_ns));
  for (const Arrival& a : rig.client->arrivals()) down.push_back(ms_between(a.probe.echoed_ns, a.at_ns));
  struct Want {
    const char* direction;
    const std::vector<double>& delays;
    double delay, jitter;
  };
  for (const Want& w : {Want{"up", up, 20, 8}, Want{"down", down, 40, 10}}) {
    SCOPED_TRACE(w.direction);
    ASSERT_EQ(w.delays.size(), n);
    const Quartiles q = quartiles(w.delays);
    // Never early: the relay may wake late, never before a datagram's time.
    EXPECT_GE(q.min, w.delay - w.jitter - 0.01);
    EXPECT_GT(q.median, w.delay - 1.5);
    EXPECT_LT(q.median, w.delay + (sanitized ? 8.0 : 4.0));
    // Uniform over ±jitter: the middle half spans one jitter.
    EXPECT_GT(q.upper - q.lower, 0.6 * w.jitter);
    EXPECT_LT(q.upper - q.lower, 1.6 * w.jitter);
    const auto in_range =
        std::count_if(w.delays.begin(), w.delays.end(), [&](double ms) { return ms <= w.delay + w.jitter + 3.0; });
    EXPECT_GE(double(in_range), 0.8 * n) << "most leave within their jitter";
  }
}

// A few thousand datagrams each way: the rates the receiver measures are the
// profile's within five standard deviations, and match the relay's counters.
TEST(Relay, LossDuplicationAndReorderingFollowTheProfileEachWay) {
  const LinkProfile faulty = profile("2ms+-1ms,loss=10%,dup=5%,reorder=5%");
  for (const bool downstream : {false, true}) {
    SCOPED_TRACE(downstream ? "down" : "up");
    RelaySettings settings;
    (downstream ? settings.down : settings.up) = faulty;
    settings.seed = 11;
    Rig rig(settings);
    ASSERT_TRUE(rig.relay);
    const uint32_t n = 3000;
    send_paced(*rig.client, rig.relay->listen_address(), n, 500us);
    const Peer& receiver = downstream ? *rig.client : *rig.server;
    settle(receiver, 150ms, 3000ms);

    const RelayStats stats = rig.relay->stats();
    const DirectionStats& d = downstream ? stats.down : stats.up;
    const FlowFigures seen = flow_figures(receiver.arrivals(), n);
    auto expect_rate = [](double count, double trials, double chance, const char* what) {
      const double sd = std::sqrt(trials * chance * (1 - chance));
      EXPECT_NEAR(count, trials * chance, 5 * sd) << what;
    };
    EXPECT_GE(d.received, n - n / 100) << "the relay missed datagrams it was sent";
    expect_rate(double(seen.lost), n, faulty.loss, "lost, as the receiver saw it");
    expect_rate(double(seen.duplicated), n - double(seen.lost), faulty.duplicate, "duplicated, as the receiver saw it");
    expect_rate(double(seen.late), n - double(seen.lost), faulty.reorder, "late, as the receiver saw it");
    // What the receiver saw is what the relay did (but for a rare datagram
    // lost by a busy machine, or held back at the very end of the run).
    EXPECT_NEAR(double(seen.lost), double(d.dropped + (n - d.received)), 10);
    EXPECT_NEAR(double(seen.duplicated), double(d.duplicated), 10);
    EXPECT_NEAR(double(seen.late), double(d.reordered), 10);
    EXPECT_EQ(d.forwarded + stats.send_failures, d.received - d.dropped + d.duplicated);
    EXPECT_EQ(d.overflow, 0u);
  }
}

// A tool on the relay's machine reads the server's own timing off what the
// server sends: every datagram, as it left the server, lost by the profile or
// not, at the time it reached the relay, before the link's delay.
TEST(Relay, SeesEveryDatagramFromTheServerBeforeTheLinkActs) {
  RelaySettings settings;
  settings.down = profile("60ms,loss=50%");
  settings.seed = 3;
  std::mutex mutex;
  std::vector<std::pair<Probe, int64_t>> seen;
  settings.on_from_server = [&](std::span<const uint8_t> d, Instant at) {
    const auto probe = decode(d);
    ASSERT_TRUE(probe) << "the datagram as the server sent it";
    std::lock_guard lock(mutex);
    seen.emplace_back(*probe, std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
  };
  Rig rig(settings);
  ASSERT_TRUE(rig.relay);
  const uint32_t n = 40;
  send_paced(*rig.client, rig.relay->listen_address(), n, 5ms);
  ASSERT_TRUE(rig.server->wait_for(n, 3s));
  settle(*rig.client, 150ms, 3000ms);
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), n) << "lost ones too";
  EXPECT_LT(rig.client->arrivals().size(), n) << "the profile did drop some";
  for (const auto& [probe, at] : seen) {
    EXPECT_NE(probe.echoed_ns, 0);
    EXPECT_GE(at, probe.echoed_ns);
    EXPECT_LT(ms_between(probe.echoed_ns, at), 30.0) << "seen before the link's 60 ms";
  }
}

// Jitter far wider than the gaps between datagrams, no reorder chance: every
// datagram still arrives, and in order, each way.
TEST(Relay, JitterAloneKeepsTheOrder) {
  RelaySettings settings;
  settings.up = settings.down = profile("10ms+-8ms");
  Rig rig(settings);
  ASSERT_TRUE(rig.relay);
  const uint32_t n = 1500;
  send_paced(*rig.client, rig.relay->listen_address(), n, 200us);
  ASSERT_TRUE(rig.client->wait_for(n, 3s));
  for (const Peer* receiver : {rig.server.get(), rig.client.get()}) {
    const auto arrivals = receiver->arrivals();
    ASSERT_EQ(arrivals.size(), n);
    for (uint32_t i = 0; i < n; ++i)
      ASSERT_EQ(arrivals[i].probe.seq, i) << (receiver == rig.client.get() ? "down" : "up");
  }
  // The jitter was there and was waited out: behind the latest of the datagrams
  // before them, most wait well past the 10 ms mean.
  std::vector<double> up;
  for (const Arrival& a : rig.server->arrivals()) up.push_back(ms_between(a.probe.sent_ns, a.at_ns));
  EXPECT_GT(spread(up).mean_ms, 14.0);
}

TEST(Relay, EachClientHasItsOwnSourceAndGetsOnlyItsOwnReplies) {
  Rig rig(RelaySettings{});
  ASSERT_TRUE(rig.relay);
  auto other = Peer::bind(SocketAddress::loopback_v4(0), false);
  const uint32_t n = 20;
  for (uint32_t i = 0; i < n; ++i) {
    rig.client->send(Probe{i, 1, now_ns(), 0}, rig.relay->listen_address());
    other->send(Probe{i, 2, now_ns(), 0}, rig.relay->listen_address());
  }
  ASSERT_TRUE(rig.server->wait_for(2 * n, 2s));
  ASSERT_TRUE(rig.client->wait_for(n, 2s));
  ASSERT_TRUE(other->wait_for(n, 2s));

  std::set<std::string> source_text[3];
  for (const Arrival& a : rig.server->arrivals()) source_text[a.probe.tag].insert(a.from.to_string());
  ASSERT_EQ(source_text[1].size(), 1u);
  ASSERT_EQ(source_text[2].size(), 1u);
  EXPECT_NE(*source_text[1].begin(), *source_text[2].begin());
  for (int tag : {1, 2}) {
    EXPECT_NE(*source_text[tag].begin(), rig.relay->listen_address().to_string());
    EXPECT_NE(*source_text[tag].begin(), rig.client->address().to_string()) << "not relayed";
  }
  for (const Arrival& a : rig.client->arrivals()) EXPECT_EQ(a.probe.tag, 1u);
  for (const Arrival& a : other->arrivals()) EXPECT_EQ(a.probe.tag, 2u);
  EXPECT_EQ(rig.relay->stats().clients, 2u);
  EXPECT_EQ(rig.relay->stats().clients_opened, 2u);

  // A stranger writing to a client's upstream port reaches no one.
  const auto upstream = SocketAddress::parse(*source_text[1].begin());
  auto stranger = Peer::bind(SocketAddress::loopback_v4(0), false);
  stranger->send(Probe{99, 3, now_ns(), 0}, *upstream);
  const auto until = Clock::now() + 2s;
  while (rig.relay->stats().strays == 0 && Clock::now() < until) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(rig.relay->stats().strays, 1u);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rig.client->arrivals().size(), n);
}

}  // namespace
}  // namespace zk::test
