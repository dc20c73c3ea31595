// A fragmented world as games make it: every entity has a Pos, half of them a Vel,
// a quarter an Acc, the components arrive in random order, and a fifth of the
// population is later despawned and replaced. The operations are drawn once from a
// fixed seed and replayed on every contender, so each sees the same world.
#pragma once

#include "engine/engine.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace zk::bench {

struct Pos {
  float x, y;
};
struct Vel {
  float dx, dy;
};
struct Acc {
  float ax, ay;
};

struct FragOp {
  enum Kind : uint8_t { spawn, add_vel, add_acc, despawn } kind;
  uint32_t slot;  // index into the replay's entity list
};

// Spawns `n` entities with Pos, adds Vel to 50 % and Acc to 25 % in shuffled
// order, then despawns a random 20 % and spawns as many again with random
// component sets, their inserts interleaved with the despawns.
inline std::vector<FragOp> fragmented_ops(uint32_t n, uint32_t seed = 20261217) {
  std::mt19937 rng(seed);
  std::vector<FragOp> ops;
  ops.reserve(size_t(n) * 2);
  for (uint32_t i = 0; i < n; ++i) ops.push_back({FragOp::spawn, i});
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (uint32_t i = 0; i < n / 2; ++i) ops.push_back({FragOp::add_vel, order[i]});
  std::shuffle(order.begin(), order.end(), rng);
  for (uint32_t i = 0; i < n / 4; ++i) ops.push_back({FragOp::add_acc, order[i]});
  std::shuffle(order.begin(), order.end(), rng);
  std::bernoulli_distribution half(0.5), quarter(0.25);
  uint32_t next_slot = n;
  for (uint32_t i = 0; i < n / 5; ++i) {
    ops.push_back({FragOp::despawn, order[i]});
    uint32_t s = next_slot++;
    ops.push_back({FragOp::spawn, s});
    if (half(rng)) ops.push_back({FragOp::add_vel, s});
    if (quarter(rng)) ops.push_back({FragOp::add_acc, s});
  }
  return ops;
}

inline uint32_t slot_count(const std::vector<FragOp>& ops) {
  uint32_t n = 0;
  for (const FragOp& op : ops) n = std::max(n, op.slot + 1);
  return n;
}

// Replays `ops` on a world; returns the entity of every slot (despawned ones stale).
inline std::vector<Entity> replay(World& w, const std::vector<FragOp>& ops) {
  std::vector<Entity> slots(slot_count(ops));
  uint32_t k = 0;
  for (const FragOp& op : ops) {
    Entity& e = slots[op.slot];
    switch (op.kind) {
      case FragOp::spawn: e = w.spawn(Pos{float(k++), 0}); break;
      case FragOp::add_vel: w.insert(e, Vel{1, 2}); break;
      case FragOp::add_acc: w.insert(e, Acc{0.5f, 0.25f}); break;
      case FragOp::despawn: w.despawn(e); break;
    }
  }
  return slots;
}

// The baseline: the matching entities' components, already packed side by side, as
// the raw loop would keep them. Taken from the replayed world so the data match.
struct RawFragmented {
  std::vector<Entity> entities;
  std::vector<Pos> pos;
  std::vector<Vel> vel;
  std::vector<Acc> acc;

  RawFragmented(World& w, bool with_acc) {
    auto take = [&](Entity e, Pos& p, Vel& v) {
      if (with_acc && !w.has<Acc>(e)) return;
      entities.push_back(e);
      pos.push_back(p);
      vel.push_back(v);
      if (with_acc) acc.push_back(*w.get<Acc>(e));
    };
    w.view<Pos, Vel>().each(take);
  }
};

}  // namespace zk::bench
