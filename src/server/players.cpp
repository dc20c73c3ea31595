/*
 * Keeps the server's record of its peers and players, with each player's input frames and round
 * trip. An address enters through connect; once a player is put in its peer, mark_joined has to
 * follow, because the pending count is the peers less joined_. forget takes a player out again,
 * keep_lost parks it, and claim or expire_lost ends the parking. Input frames and sent snapshots
 * sit in rings indexed by tick or sequence, where every slot also stores its own number to tell a
 * current entry from an old one.
 */
#include "server/players.h"

#include "base/fatal.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__linux__)
#include <sys/random.h>
#else
#include <stdlib.h>
#endif

namespace zk {

void InputBuffer::store(const Inputs& inputs, uint32_t now_tick) {
  const size_t n = std::min(inputs.frames.size(), max_input_frames);
  for (size_t i = 0; i < n; ++i) {
    // Frames run backwards from newest_tick; this stops the subtraction from wrapping. With
    // newest_tick 2 and five frames, it ends at i = 3.
    if (inputs.newest_tick < i) break;
    const uint32_t tick = inputs.newest_tick - uint32_t(i);
    // Tick 0 marks an empty slot, so it is never stored. At now_tick 100 the last tick accepted is
    // 163.
    if (tick == 0 || tick <= last_.tick || tick >= now_tick + window) continue;
    slots_[tick % window] = {tick, inputs.frames[i]};
  }
}

InputBuffer::Applied InputBuffer::take(uint32_t tick) {
  // Counted from the first frame on: the ticks before it (the join's first
  // round trip) lost nothing.
  if (!any_)
    for (const Slot& s : slots_) any_ = any_ || s.tick != 0;
  if (any_) ++applied_;
  Slot& exact = slots_[tick % window];
  if (exact.tick == tick && tick > last_.tick) {
    last_ = {exact.frame, tick, true};
    held_ = 0;
    return last_;
  }
  if (any_) ++missing_;
  // Late: the newest frame made for a tick already past and not yet applied.
  const Slot* newest = nullptr;
  // With 10 applied last and 11 and 12 stored, taking 14 uses 12 and spends 11; a 13 that arrives
  // afterwards can still serve the next tick.
  for (const Slot& s : slots_)
    if (s.tick > last_.tick && s.tick < tick && (!newest || s.tick > newest->tick)) newest = &s;
  if (newest) {
    last_ = {newest->frame, newest->tick, false};
    held_ = 0;
  } else if (held_ < max_held_ticks + 1) {
    ++held_;
  }
  // The stop is made on a copy, so last_ keeps its frame and tick. After a frame applied at tick
  // 10, ticks 11 to 15 repeat it and 16 is the first to stop.
  Applied held = last_;
  held.on_time = false;
  if (held_ > max_held_ticks) {
    held.frame.throttle = 0;
    held.frame.steer = 0;
    held.frame.buttons = 0;
  }
  return held;
}

// With last_.tick back at 0, store accepts low ticks again, and with any_ false the wait for the
// first new frame is not counted as missing.
void InputBuffer::restart() {
  slots_ = {};
  last_ = {};
  held_ = 0;
  any_ = false;
}

void PingMeter::sent(uint32_t sequence, Instant at) { sent_[sequence % sent_.size()] = {sequence, at}; }

void PingMeter::acked(uint32_t sequence, Instant at) {
  // Only the first acknowledgement of a snapshot measures: later Inputs
  // repeat it, later and later.
  if (sequence <= measured_) return;
  // Sequences 5 and 37 share a slot: once 37 is sent, an acknowledgement of 5 measures nothing.
  const Sent& s = sent_[sequence % sent_.size()];
  if (s.sequence != sequence || at < s.at) return;
  measured_ = sequence;
  const double ms = std::chrono::duration<double, std::milli>(at - s.at).count();
  // Each new measure moves the mean by an eighth of the difference: 40 ms followed by a measure of
  // 80 gives 45.
  smoothed_ms_ = smoothed_ms_ < 0.0 ? ms : smoothed_ms_ + (ms - smoothed_ms_) * 0.125;
}

uint16_t PingMeter::ping_ms() const {
  if (smoothed_ms_ < 0.0) return 0;
  return uint16_t(std::min(std::lround(smoothed_ms_), long(std::numeric_limits<uint16_t>::max())));
}

Peer& Players::connect(const SocketAddress& from) {
  auto it = peers_.find(from);
  if (it == peers_.end()) {
    // Only peers without a player are evicted. A repeated Connect keeps its old order, so it does
    // not put off eviction.
    if (pending() >= max_pending) {
      auto oldest = peers_.end();
      for (auto p = peers_.begin(); p != peers_.end(); ++p)
        if (!p->second.player && (oldest == peers_.end() || p->second.order < oldest->second.order)) oldest = p;
      if (oldest != peers_.end()) peers_.erase(oldest);
    }
    it = peers_.emplace(from, Peer{}).first;
    it->second.order = next_order_++;
  }
  Peer& peer = it->second;
  // One token per peer for as long as it is known: a client that repeats its
  // Connect (the first answer may be lost) must not find its join outdated.
  if (peer.token == 0) peer.token = random_token();
  if (peer.player) peer.reconnected = true;
  return peer;
}

Peer* Players::find(const SocketAddress& from) {
  auto it = peers_.find(from);
  return it == peers_.end() ? nullptr : &it->second;
}

std::optional<Player> Players::forget(const SocketAddress& from) {
  auto it = peers_.find(from);
  if (it == peers_.end()) return std::nullopt;
  std::optional<Player> player = std::move(it->second.player);
  peers_.erase(it);
  if (player) --joined_;
  return player;
}

// Lost players and bots hold their numbers too, so a player who comes back finds its own still
// free of others.
std::optional<uint8_t> Players::free_number() const {
  std::array<bool, arena_capacity + 1> taken{};
  for_each_player([&](const Player& p) {
    if (p.number <= arena_capacity) taken[p.number] = true;
  });
  for (size_t n = 1; n <= arena_capacity; ++n)
    if (!taken[n]) return uint8_t(n);
  return std::nullopt;
}

uint64_t random_token() {
  uint64_t token = 0;
#if defined(__linux__)
  ZK_ASSERT(getrandom(&token, sizeof token, 0) == sizeof token, "getrandom failed");
#else
  arc4random_buf(&token, sizeof token);
#endif
  return token;
}

Player* Players::by_number(uint8_t number) {
  Player* found = nullptr;
  for_each_player([&](Player& p) {
    if (p.number == number) found = &p;
  });
  return found;
}

// The reference lasts only until bots_ next grows or shrinks.
Player& Players::add_bot(Player bot) {
  bot.bot = true;
  return bots_.emplace_back(std::move(bot));
}

// joined_ is not touched here: the player must already be out of its peer, as forget leaves it, or
// count() would include it twice.
void Players::keep_lost(Player player, const SocketAddress& address, uint32_t until_tick) {
  player.snapshots.reset();  // a new connection starts from a full snapshot
  lost_.push_back({std::move(player), address, until_tick});
}

std::vector<LostPlayer> Players::expire_lost(uint32_t tick) {
  std::vector<LostPlayer> gone;
  for (auto it = lost_.begin(); it != lost_.end();) {
    // A player kept until tick 500 is gone at 500 itself.
    if (it->until_tick > tick) {
      ++it;
      continue;
    }
    gone.push_back(std::move(*it));
    it = lost_.erase(it);
  }
  return gone;
}

std::optional<Players::Claimed> Players::claim(uint64_t key) {
  if (key == 0) return std::nullopt;
  for (auto it = lost_.begin(); it != lost_.end(); ++it) {
    if (it->player.resume_key != key) continue;
    Claimed c{std::move(it->player), true, it->address};
    lost_.erase(it);
    return c;
  }
  for (auto& [address, peer] : peers_) {
    if (!peer.player || peer.player->resume_key != key) continue;
    // Copied because forget erases the entry that address refers to; the loop cannot go on after
    // that either. forget also lowers joined_, so a caller that seats the player again has to call
    // mark_joined.
    const SocketAddress at = address;
    std::optional<Player> p = forget(at);
    return Claimed{std::move(*p), false, at};
  }
  return std::nullopt;
}

}  // namespace zk
