// How a player's acknowledgements reach the server over a link with a round
// trip and loss: a snapshot it gets is acked `delay_ticks` later (0: with its
// next input, as on a short link); a lost snapshot (seeded) never arrives and
// is never acked. A client acks the newest snapshot it holds.
#pragma once

#include "arena_feed.h"

#include <cstdint>
#include <deque>
#include <random>
#include <utility>
#include <vector>

namespace zk::bench {

class AckLinks {
 public:
  // `round_trip_ms` at 60 ticks a second; `loss` of the snapshots, 0..1.
  AckLinks(size_t players, uint32_t round_trip_ms, double loss, uint32_t seed = 34)
      : delay_ticks_(round_trip_ms * 60 / 1000), loss_(loss), rng_(seed), pending_(players), newest_(players, 0) {}

  // After each tick: what each player got (lost or not), and the acks now due.
  void after_tick(ArenaFeed& feed) {
    ++tick_;
    for (size_t i = 0; i < feed.players() && i < pending_.size(); ++i) {
      const auto& body = feed.last_body(i);
      if (!body.empty() && !(loss_ > 0 && std::bernoulli_distribution(loss_)(rng_)))
        pending_[i].emplace_back(tick_ + delay_ticks_, sequence_of(body));
      while (!pending_[i].empty() && pending_[i].front().first <= tick_) {
        newest_[i] = std::max(newest_[i], pending_[i].front().second);
        pending_[i].pop_front();
      }
      feed.set_ack(i, newest_[i]);
    }
  }

  static uint32_t sequence_of(const std::vector<uint8_t>& body) {
    return uint32_t(body[0]) | uint32_t(body[1]) << 8 | uint32_t(body[2]) << 16 | uint32_t(body[3]) << 24;
  }

 private:
  uint64_t delay_ticks_;
  double loss_;
  std::mt19937 rng_;
  uint64_t tick_ = 0;
  std::vector<std::deque<std::pair<uint64_t, uint32_t>>> pending_;  // (due tick, sequence)
  std::vector<uint32_t> newest_;
};

}  // namespace zk::bench
