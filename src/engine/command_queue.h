// A queue of deferred world changes, applied in order at the end of a stage.
// Payloads live in fixed blocks that are reused frame after frame, so a warm
// queue allocates nothing.
#pragma once

#include "engine/fwd.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace zk {

class CommandQueue {
 public:
  CommandQueue() = default;
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;
  ~CommandQueue() { clear(); }

  // Queues f(World&), run once by apply().
  template <typename F>
  void push(F&& fn) {
    using Fn = std::decay_t<F>;
    static_assert(alignof(Fn) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned command payload");
    void* mem = allocate(sizeof(Fn), alignof(Fn));
    auto* obj = new (mem) Fn(std::forward<F>(fn));
    records_.push_back(
        {[](World& w, void* p) { (*static_cast<Fn*>(p))(w); }, [](void* p) { static_cast<Fn*>(p)->~Fn(); }, obj});
  }

  // Runs every queued change in order. Changes queued while applying run too.
  void apply(World& world) {
    for (size_t i = 0; i < records_.size(); ++i) {
      Record r = records_[i];
      r.apply(world, r.payload);
      r.destroy(r.payload);
      records_[i].destroy = nullptr;
    }
    records_.clear();
    reset_blocks();
  }

  bool empty() const { return records_.empty(); }
  size_t size() const { return records_.size(); }

 private:
  struct Record {
    void (*apply)(World&, void*);
    void (*destroy)(void*);
    void* payload;
  };
  struct Block {
    std::unique_ptr<std::byte[]> data;
    size_t size = 0;
    size_t used = 0;
  };
  static constexpr size_t block_size = 64 * 1024;

  void* allocate(size_t size, size_t align) {
    for (;;) {
      if (current_ < blocks_.size()) {
        Block& b = blocks_[current_];
        size_t offset = (b.used + align - 1) & ~(align - 1);
        if (offset + size <= b.size) {
          b.used = offset + size;
          return b.data.get() + offset;
        }
        ++current_;
        continue;
      }
      size_t n = std::max(block_size, size + align);
      // operator new[] aligns to __STDCPP_DEFAULT_NEW_ALIGNMENT__, enough for our components.
      blocks_.push_back({std::unique_ptr<std::byte[]>(new std::byte[n]), n, 0});
    }
  }

  void reset_blocks() {
    for (auto& b : blocks_) b.used = 0;
    current_ = 0;
  }

  void clear() {
    for (auto& r : records_)
      if (r.destroy) r.destroy(r.payload);
    records_.clear();
    reset_blocks();
  }

  std::vector<Record> records_;
  std::vector<Block> blocks_;
  size_t current_ = 0;
};

}  // namespace zk
