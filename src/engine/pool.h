// One packed pool per component type: a sparse set with swap-remove.
// dense_[i] is the entity whose component is data_[i]; sparse_[index] is i + 1 (0 = absent).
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
  bool contains(Entity e) const override {
    return e.index < sparse_.size() && sparse_[e.index] != 0 && dense_[sparse_[e.index] - 1] == e;
  }

  // Inserts or replaces `e`'s component.
  template <typename... Args>
  T& emplace(Entity e, Args&&... args) {
    if (e.index >= sparse_.size()) sparse_.resize(std::max<size_t>(e.index + 1, sparse_.size() * 2), 0);
    uint32_t& slot = sparse_[e.index];
    if (slot != 0 && dense_[slot - 1] == e) {
      T& existing = data_[slot - 1];
      existing = T(std::forward<Args>(args)...);
      return existing;
    }
    dense_.push_back(e);
    data_.emplace_back(std::forward<Args>(args)...);
    slot = static_cast<uint32_t>(dense_.size());
    return data_.back();
  }

  void remove(Entity e) override {
    if (!contains(e)) return;
    uint32_t pos = sparse_[e.index] - 1;
    uint32_t last = static_cast<uint32_t>(dense_.size() - 1);
    if (pos != last) {
      dense_[pos] = dense_[last];
      data_[pos] = std::move(data_[last]);
      sparse_[dense_[pos].index] = pos + 1;
    }
    dense_.pop_back();
    data_.pop_back();
    sparse_[e.index] = 0;
  }

  T* get(Entity e) { return contains(e) ? &data_[sparse_[e.index] - 1] : nullptr; }
  const T* get(Entity e) const { return contains(e) ? &data_[sparse_[e.index] - 1] : nullptr; }
  // Unchecked access for views that already know `e` is present.
  T& at_unchecked(Entity e) { return data_[sparse_[e.index] - 1]; }

  size_t size() const override { return dense_.size(); }
  const std::vector<Entity>& entities() const { return dense_; }
  std::vector<T>& components() { return data_; }
  void reserve(size_t n) {
    dense_.reserve(n);
    data_.reserve(n);
  }

 private:
  std::vector<uint32_t> sparse_;
  std::vector<Entity> dense_;
  std::vector<T> data_;
};

}  // namespace zk
