// Entities: a 32-bit index plus a generation. A despawned entity's index is reused
// with the next generation, so stale handles are detected by `World::valid`.
// Formatting an entity ("Entity(3v1)") needs engine/entity_format.h.
#pragma once

#include "engine/big_allocator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zk {

struct Entity {
  static constexpr uint32_t null_index = 0xffffffffu;

  uint32_t index = null_index;
  uint32_t generation = 0;

  constexpr bool is_null() const { return index == null_index; }
  constexpr uint64_t bits() const { return (uint64_t(generation) << 32) | index; }
  friend constexpr bool operator==(Entity, Entity) = default;
};

inline constexpr Entity null_entity{};

// Hands out entity ids and tracks which are alive.
class EntityAllocator {
 public:
  Entity allocate() {
    if (!free_.empty()) {
      uint32_t idx = free_.back();
      free_.pop_back();
      alive_[idx] = 1;
      return {idx, generations_[idx]};
    }
    auto idx = static_cast<uint32_t>(generations_.size());
    generations_.push_back(0);
    alive_.push_back(1);
    return {idx, 0};
  }

  // Frees `e`; its index comes back with the next generation.
  void free(Entity e) {
    alive_[e.index] = 0;
    ++generations_[e.index];
    free_.push_back(e.index);
  }

  bool valid(Entity e) const {
    return e.index < generations_.size() && alive_[e.index] && generations_[e.index] == e.generation;
  }

  size_t alive_count() const { return generations_.size() - free_.size(); }
  void reserve(size_t n) {
    generations_.reserve(n);
    alive_.reserve(n);
  }

 private:
  BigVector<uint32_t> generations_;
  BigVector<uint8_t> alive_;
  BigVector<uint32_t> free_;
};

}  // namespace zk

// Entities as hash keys. <vector> declares std::hash; the bits are already unique per
// live entity, which is all libstdc++'s own integer hash would give.
template <>
struct std::hash<zk::Entity> {
  size_t operator()(zk::Entity e) const noexcept { return static_cast<size_t>(e.bits()); }
};
