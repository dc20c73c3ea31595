#include "server/players.h"

#include "base/fatal.h"

#include <algorithm>
#include <bit>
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
    if (inputs.newest_tick < i) break;
    const uint32_t tick = inputs.newest_tick - uint32_t(i);
    if (tick == 0 || tick <= last_.tick || tick >= now_tick + window) continue;
    slots_[tick % window] = {tick, inputs.frames[i]};
  }
}

InputBuffer::Applied InputBuffer::take(uint32_t tick) {
  Slot& exact = slots_[tick % window];
  if (exact.tick == tick && tick > last_.tick) {
    last_ = {exact.frame, tick, true};
    return last_;
  }
  // Late: the newest frame made for a tick already past and not yet applied.
  const Slot* newest = nullptr;
  for (const Slot& s : slots_)
    if (s.tick > last_.tick && s.tick < tick && (!newest || s.tick > newest->tick)) newest = &s;
  if (newest) last_ = {newest->frame, newest->tick, false};
  Applied held = last_;
  held.on_time = false;
  return held;
}

Peer& Players::connect(const SocketAddress& from) {
  auto it = peers_.find(from);
  if (it == peers_.end()) {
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

std::optional<uint8_t> Players::free_number() const {
  std::array<bool, arena_capacity + 1> taken{};
  for (const auto& [address, peer] : peers_)
    if (peer.player) taken[peer.player->number] = true;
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
  for (auto& [address, peer] : peers_)
    if (peer.player && peer.player->number == number) return &*peer.player;
  return nullptr;
}

}  // namespace zk
