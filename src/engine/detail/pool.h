// One packed pool per component type: a sparse set with swap-remove.
// dense_[i] is the entity whose component is data_[i]; sparse_[index] holds i + 1
// (0 = absent) and the generation stored there, so a probe reads one slot.
#pragma once

#include "engine/entity.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zk {

class PoolBase {
 public:
  virtual ~PoolBase() = default;
  virtual bool contains(Entity e) const = 0;
  virtual void remove(Entity e) = 0;
  virtual size_t size() const = 0;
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
    return data_.back();
  }

  void remove(Entity e) override {
    if (!contains(e)) return;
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

  size_t size() const override { return dense_.size(); }
  const std::vector<Entity>& entities() const { return dense_; }
  std::vector<T>& components() { return data_; }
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
  std::vector<Slot> sparse_;
  std::vector<Entity> dense_;
  std::vector<T> data_;
};

}  // namespace zk
