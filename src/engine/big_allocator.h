// The allocator behind the ECS's arrays. A fresh world's pools and entity slots
// run to megabytes; taken 4 KiB at a time from the kernel, each page's first
// touch is a fault that costs more than the work done on it (about 13 µs here, so
// 1M entities with two components spent 200 of their 250 ms faulting). Arrays of
// a megabyte and more come instead from their own mapping on 2 MiB pages, which
// need 512 times fewer faults; smaller ones come from the usual heap.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace zk {

namespace detail {
inline constexpr size_t big_allocation = size_t(1) << 20;
// A mapping of at least `bytes`, 2 MiB aligned, asked for huge pages where the
// system has them. Throws std::bad_alloc when the address space runs out.
void* map_big(size_t bytes);
void unmap_big(void* p, size_t bytes);
}  // namespace detail

template <typename T>
struct BigAllocator {
  using value_type = T;
  BigAllocator() = default;
  template <typename U>
  BigAllocator(const BigAllocator<U>&) {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes >= detail::big_allocation) return static_cast<T*>(detail::map_big(bytes));
    return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
  }
  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes >= detail::big_allocation) detail::unmap_big(p, bytes);
    else ::operator delete(p, bytes, std::align_val_t(alignof(T)));
  }
  template <typename U>
  bool operator==(const BigAllocator<U>&) const {
    return true;
  }
};

template <typename T>
using BigVector = std::vector<T, BigAllocator<T>>;

}  // namespace zk
