#include "engine/big_allocator.h"

#include <sys/mman.h>

#include <cstdint>

namespace zk::detail {

namespace {
constexpr size_t huge_page = size_t(2) << 20;
size_t rounded(size_t bytes) { return (bytes + huge_page - 1) & ~(huge_page - 1); }
}  // namespace

void* map_big(size_t bytes) {
  const size_t size = rounded(bytes);
  // Over-map by one huge page and trim, so the kept range starts on a 2 MiB boundary.
  void* raw = mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<uintptr_t>(raw);
  uintptr_t aligned = (start + huge_page - 1) & ~uintptr_t(huge_page - 1);
  const size_t head = aligned - start;  // below one huge page, so the tail is never empty
  if (head) munmap(raw, head);
  munmap(reinterpret_cast<void*>(aligned + size), huge_page - head);
  void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(p, size, MADV_HUGEPAGE);  // a hint: without it the mapping still works on small pages
#endif
  return p;
}

void unmap_big(void* p, size_t bytes) { munmap(p, rounded(bytes)); }

}  // namespace zk::detail
