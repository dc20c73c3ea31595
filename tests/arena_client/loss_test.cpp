// The F3 loss row's figures: snapshots missing from the sequence, less the
// server's thinning while nothing changes, and inputs the server never got.
#include "arena_client/loss.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace zk {
namespace {

using namespace std::chrono_literals;

struct Sent {
  uint32_t sequence;
  bool quiet;
};

// What the server sends over `ticks` snapshot ticks: every tick's snapshot is
// numbered; one without changes (`quiet(i)`) goes only as the first of a quiet
// run and every fourth after (as zarnok-server thins them).
std::vector<Sent> server_sends(uint32_t ticks, const std::function<bool(uint32_t)>& quiet) {
  std::vector<Sent> out;
  uint32_t sequence = 0, quiet_run = 0;
  for (uint32_t i = 0; i < ticks; ++i) {
    ++sequence;
    const bool q = quiet(i);
    if (q && quiet_run++ % 4 != 0) continue;
    if (!q) quiet_run = 0;
    out.push_back({sequence, q});
  }
  return out;
}

struct LossCase {
  const char* name;
  std::function<bool(uint32_t)> quiet;  // of snapshot tick i
  std::function<bool(size_t)> drop;     // of the n-th sent
  bool duplicate = false;               // each that arrives, twice
  bool swap_pairs = false;              // each pair arrives the wrong way round
};

TEST(SnapshotLoss, CountsWhatTheNetworkLostNotWhatTheServerLeftOut) {
  const auto busy = [](uint32_t) { return false; };
  const auto idle = [](uint32_t) { return true; };
  // Busy and idle spells in turn, of uneven length.
  const auto spells = [](uint32_t i) { return (i / 37) % 3 == 1; };
  const auto none = [](size_t) { return false; };
  const auto one_in_twenty = [](size_t n) { return n % 20 == 7; };
  const auto one_in_five = [](size_t n) { return n % 5 == 2; };
  const LossCase cases[] = {
      {"busy, nothing lost", busy, none},
      {"busy, one in twenty lost", busy, one_in_twenty},
      {"idle, thinned, nothing lost", idle, none},
      {"idle, one in five of those sent lost", idle, one_in_five},
      {"busy and idle in turn, nothing lost", spells, none},
      {"busy and idle in turn, one in twenty lost", spells, one_in_twenty},
      {"busy, each twice", busy, none, true},
      {"busy, pairs the wrong way round, one in twenty lost", busy, one_in_twenty, false, true},
  };
  for (const LossCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Sent> sent = server_sends(3000, c.quiet);
    std::vector<Sent> arrives;
    size_t lost = 0;
    for (size_t n = 0; n < sent.size(); ++n) {
      if (c.drop(n)) {
        ++lost;
        continue;
      }
      arrives.push_back(sent[n]);
      if (c.duplicate) arrives.push_back(sent[n]);
    }
    if (c.swap_pairs)
      for (size_t n = 0; n + 1 < arrives.size(); n += 2) std::swap(arrives[n], arrives[n + 1]);
    SnapshotLoss loss;
    Instant now{};
    for (const Sent& s : arrives) {
      loss.on_snapshot(s.sequence, s.quiet, now);
      now += 10ms;  // all of it inside the window
    }
    const double made = 100.0 * double(lost) / double(sent.size());
    // Where the thinning and a loss meet, the count is a lower bound: within
    // a fifth of what was made, never above it by more than rounding.
    EXPECT_LE(loss.percent(now), made + 0.05);
    EXPECT_GE(loss.percent(now), made * 0.8 - 0.05);
    EXPECT_EQ(loss.received(), sent.size() - lost) << "each counted once";
  }
}

TEST(SnapshotLoss, ForgetsWhatIsOlderThanTheWindow) {
  SnapshotLoss loss;
  Instant now{};
  uint32_t sequence = 0;
  // A bad spell (half lost), then ten seconds and more of a clean route.
  for (int i = 0; i < 100; ++i, now += 33ms) {
    sequence += 2;
    loss.on_snapshot(sequence, false, now);
  }
  EXPECT_NEAR(loss.percent(now), 50.0, 1.0);
  for (int i = 0; i < 400; ++i, now += 33ms) loss.on_snapshot(++sequence, false, now);
  EXPECT_LT(loss.percent(now), 0.5);
  EXPECT_EQ(loss.lost(), 99u) << "the totals keep everything";
}

TEST(InputLoss, MissingAgainstAppliedFromTheDeltasOfTheScores) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> scores;  // (applied, missing), a second apart
    std::optional<double> want;
  };
  const Case cases[] = {
      {"none yet", {}, std::nullopt},
      {"one: no delta yet", {{600, 30}}, std::nullopt},
      {"five per cent each second", {{600, 30}, {660, 33}, {720, 36}, {780, 39}}, 5.0},
      // Only what the join so far did up to the first Scores is not counted:
      // a player who joined over a bad route and then had a clean one.
      {"clean since the first", {{600, 300}, {660, 300}, {720, 300}}, 0.0},
      {"counters that go back start again", {{600, 30}, {660, 33}, {60, 0}, {120, 6}}, 7.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputLoss up;
    Instant now{};
    for (const auto& [applied, missing] : c.scores) {
      up.on_scores(applied, missing, now);
      now += 1s;
    }
    const auto got = up.percent(now - 1s);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.want, 0.01);
    }
  }
  // Scores that stop: the figure goes stale, and the caller shows the transport's.
  InputLoss up;
  up.on_scores(600, 30, Instant{});
  up.on_scores(660, 33, Instant{} + 1s);
  EXPECT_TRUE(up.percent(Instant{} + 2s));
  EXPECT_FALSE(up.percent(Instant{} + 10s));
}

}  // namespace
}  // namespace zk
