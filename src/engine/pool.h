// One packed pool per component type: a sparse set with swap-remove.
// dense_[i] is the entity whose component is data_[i]; sparse_[index] holds i + 1
// (0 = absent) and the generation stored there, so a probe reads one slot.
// A pool owned by a group (engine/group.h) keeps the group's entities at its front.
#pragma once

#include "engine/big_allocator.h"
#include "engine/entity.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zk {

class GroupState;

class PoolBase {
 public:
  virtual ~PoolBase() = default;
  virtual bool contains(Entity e) const = 0;
  virtual void remove(Entity e) = 0;
  virtual size_t size() const = 0;
  // For groups: where a present `e` sits, the entity at a position, and a swap of
  // two positions that keeps every entity with its component.
  virtual uint32_t position(Entity e) const = 0;
  virtual Entity entity_at(uint32_t pos) const = 0;
  virtual void swap_positions(uint32_t a, uint32_t b) = 0;

  // The group that owns this pool, if any.
  GroupState* owner() const { return owner_; }
  void set_owner(GroupState* g) { owner_ = g; }

 protected:
  GroupState* owner_ = nullptr;
};

// Keeps a group's entities packed as components come and go (engine/group.cpp).
class GroupState {
 public:
  // After `e` gained a component of one of the owned pools.
  void on_added(Entity e);
  // Before `e` loses its component of `from`, one of the owned pools.
  void on_removing(PoolBase& from, Entity e);

  std::vector<PoolBase*> pools;
  std::string names;  // "Pos, Vel", for messages
  uint32_t size = 0;  // the group's entities are positions [0, size) of every owned pool
};

template <typename T>
class Pool final : public PoolBase {
 public:
  bool contains(Entity e) const override { return find(e) != nullptr; }

  // The component of `e`, or null: one sparse read and one check.
  T* find(Entity e) {
    if (e.index >= sparse_.size()) return nullptr;
    Slot s = sparse_[e.index];
    return s.pos != 0 && s.generation == e.generation ? &data_[s.pos - 1] : nullptr;
  }
  const T* find(Entity e) const { return const_cast<Pool*>(this)->find(e); }

  // Inserts or replaces `e`'s component.
  template <typename... Args>
  T& emplace(Entity e, Args&&... args) {
    if (e.index >= sparse_.size()) sparse_.resize(std::max<size_t>(e.index + 1, sparse_.size() * 2));
    Slot& slot = sparse_[e.index];
    if (slot.pos != 0 && slot.generation == e.generation) {
      T& existing = data_[slot.pos - 1];
      existing = T(std::forward<Args>(args)...);
      return existing;
    }
    dense_.push_back(e);
    data_.emplace_back(std::forward<Args>(args)...);
    slot = {static_cast<uint32_t>(dense_.size()), e.generation};
    if (owner_) [[unlikely]] {
      owner_->on_added(e);
      return data_[sparse_[e.index].pos - 1];
    }
    return data_.back();
  }

  void remove(Entity e) override {
    if (!contains(e)) return;
    if (owner_) [[unlikely]]
      owner_->on_removing(*this, e);
    uint32_t pos = sparse_[e.index].pos - 1;
    uint32_t last = static_cast<uint32_t>(dense_.size() - 1);
    if (pos != last) {
      dense_[pos] = dense_[last];
      data_[pos] = std::move(data_[last]);
      sparse_[dense_[pos].index].pos = pos + 1;
    }
    dense_.pop_back();
    data_.pop_back();
    sparse_[e.index].pos = 0;
  }

  T* get(Entity e) { return find(e); }
  const T* get(Entity e) const { return find(e); }
  // Unchecked access for views that already know `e` is present.
  T& at_unchecked(Entity e) { return data_[sparse_[e.index].pos - 1]; }

  uint32_t position(Entity e) const override { return sparse_[e.index].pos - 1; }
  Entity entity_at(uint32_t pos) const override { return dense_[pos]; }
  void swap_positions(uint32_t a, uint32_t b) override {
    std::swap(dense_[a], dense_[b]);
    std::swap(data_[a], data_[b]);
    sparse_[dense_[a].index].pos = a + 1;
    sparse_[dense_[b].index].pos = b + 1;
  }

  size_t size() const override { return dense_.size(); }
  const BigVector<Entity>& entities() const { return dense_; }
  BigVector<T>& components() { return data_; }
  // Room for `n` components of entities with indices below `n`.
  void reserve(size_t n) {
    dense_.reserve(n);
    data_.reserve(n);
    if (sparse_.size() < n) sparse_.resize(n);
  }

 private:
  struct Slot {
    uint32_t pos = 0;
    uint32_t generation = 0;
  };
  BigVector<Slot> sparse_;
  BigVector<Entity> dense_;
  BigVector<T> data_;
};

}  // namespace zk
