/*
 * Draws long runs of datagram fates from seeded deciders and compares them, with no network
 * involved. Runs from equal seeds must match exactly, runs that differ in one chance must stay
 * aligned draw by draw, and a large run must show the profile's rates. Each run starts from a new
 * decider, so its result depends on profile and seed alone.
 */
#include "relay/decider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zk {
namespace {

using std::chrono::microseconds;

std::vector<Decision> run(const LinkProfile& p, uint64_t seed, int n) {
  Decider d(p, seed);
  std::vector<Decision> out;
  for (int i = 0; i < n; ++i) out.push_back(d.next());
  return out;
}

TEST(Decider, SameSeedSameFatesOtherSeedOthers) {
  const LinkProfile p = LinkProfile::target();
  const auto a = run(p, 42, 2000);
  EXPECT_EQ(a, run(p, 42, 2000));
  const auto b = run(p, 43, 2000);
  int same_delay = 0;
  for (size_t i = 0; i < a.size(); ++i) same_delay += a[i].delay == b[i].delay;
  // Delays are whole microseconds across a 20 ms span, so two unrelated runs of 2000 should agree
  // almost nowhere by chance; 100 is a generous limit.
  EXPECT_LT(same_delay, 100) << "seed 43 repeats seed 42";
}

// Every datagram costs the same draws, so more loss leaves the delays (and the
// other fates of datagrams that still get through) where they were.
TEST(Decider, ChangingOneChanceDoesNotShiftTheOthers) {
  LinkProfile lossless = LinkProfile::target();
  lossless.loss = 0;
  const auto with_loss = run(LinkProfile::target(), 7, 2000);
  const auto without = run(lossless, 7, 2000);
  int lost = 0;
  for (size_t i = 0; i < with_loss.size(); ++i) {
    EXPECT_EQ(with_loss[i].delay, without[i].delay) << i;
    if (with_loss[i].lost) {
      ++lost;
      EXPECT_FALSE(with_loss[i].duplicated || with_loss[i].reordered) << "a lost datagram has no other fate";
      // The lossless twin may be duplicated or reordered where this one was lost, so only the
      // delay can be compared.
      continue;
    }
    EXPECT_EQ(with_loss[i].duplicated, without[i].duplicated) << i;
    EXPECT_EQ(with_loss[i].reordered, without[i].reordered) << i;
  }
  EXPECT_GT(lost, 0);
}

TEST(Decider, FlowSeedsDifferByClientAndDirection) {
  EXPECT_EQ(Decider::flow_seed(1, 5, false), Decider::flow_seed(1, 5, false));
  EXPECT_NE(Decider::flow_seed(1, 5, false), Decider::flow_seed(1, 5, true));
  EXPECT_NE(Decider::flow_seed(1, 5, false), Decider::flow_seed(1, 6, false));
  EXPECT_NE(Decider::flow_seed(1, 5, false), Decider::flow_seed(2, 5, false));
}

// Over many draws the rates are the profile's within five standard deviations,
// and jitter is uniform over ± its width around the delay.
TEST(Decider, RatesAndJitterFollowTheProfile) {
  const LinkProfile p = *LinkProfile::parse("40ms+-10ms,loss=10%,dup=4%,reorder=2%");
  const int n = 200'000;
  int lost = 0, dup = 0, reorder = 0, low_half = 0;
  double sum_ms = 0;
  microseconds lo = microseconds::max(), hi = microseconds::min();
  for (const Decision& d : run(p, 99, n)) {
    lost += d.lost;
    dup += d.duplicated;
    reorder += d.reordered;
    sum_ms += double(d.delay.count()) / 1000;
    lo = std::min(lo, d.delay);
    hi = std::max(hi, d.delay);
    low_half += d.delay < microseconds(35'000);
  }
  auto expect_rate = [](int count, int trials, double chance, const char* what) {
    // Binomial spread: for loss, 200,000 draws at 0.10 give a mean of 20,000 and a deviation of
    // about 134, so the count may be off by about 670.
    const double mean = trials * chance, sd = std::sqrt(trials * chance * (1 - chance));
    EXPECT_NEAR(count, mean, 5 * sd) << what;
  };
  expect_rate(lost, n, 0.10, "loss");
  // Counted out of the survivors, since a lost datagram has no other fate; delays are drawn for
  // lost ones too, so their check uses all n.
  expect_rate(dup, n - lost, 0.04, "dup");
  expect_rate(reorder, n - lost, 0.02, "reorder");
  expect_rate(low_half, n, 0.25, "delays in the lowest quarter of the range");
  EXPECT_NEAR(sum_ms / n, 40.0, 0.1);
  EXPECT_GE(lo, microseconds(30'000));
  EXPECT_LE(hi, microseconds(50'000));
  // The outermost 0.1 ms at either end is 0.5% of the range, some 1000 draws, so missing it means
  // the range is too narrow.
  EXPECT_LT(lo, microseconds(30'100));
  EXPECT_GT(hi, microseconds(49'900));
}

}  // namespace
}  // namespace zk
