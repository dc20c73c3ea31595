// Stable ordering of sprites by depth. A radix sort on the depth's bits: linear in
// the number of sprites, no allocation once warm, and only the bits where keys
// differ are sorted on (with a handful of z layers, a single pass).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace zk {

struct DepthKey {
  uint32_t depth;  // from depth_bits: orders as the float does
  uint32_t item;
};

// Maps a float to an unsigned key with the same order; -0 and +0 share a key, so
// they tie as they do under <.
inline uint32_t depth_bits(float z) {
  z += 0.0f;
  uint32_t u;
  std::memcpy(&u, &z, sizeof u);
  return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// The items in drawing order when `keys` are sorted by depth, keeping the order of
// equal depths: order[position] = the item there. The last pass writes the items
// directly rather than a sorted key list. `keys` is left in no useful order;
// `scratch` is reused from call to call.
inline void depth_order(std::span<DepthKey> keys, std::vector<DepthKey>& scratch, std::vector<uint32_t>& order) {
  const size_t n = keys.size();
  if (order.size() < n) order.resize(n);
  auto identity = [&] {
    for (size_t i = 0; i < n; ++i) order[i] = keys[i].item;
  };
  if (n < 2) return identity();
  // Only bits that differ between keys need sorting on. A handful of z layers
  // differ in a few neighbouring bits, so one pass over an up-to-11-bit digit
  // usually covers them all.
  bool sorted = true;
  uint32_t differ = 0;
  const uint32_t first = keys[0].depth;
  for (size_t i = 1; i < n; ++i) {
    differ |= keys[i].depth ^ first;
    sorted = sorted && keys[i - 1].depth <= keys[i].depth;
  }
  if (sorted) return identity();
  const int low = std::countr_zero(differ);
  const int span = 32 - std::countl_zero(differ) - low;
  constexpr int max_bits = 11;
  const int passes = (span + max_bits - 1) / max_bits;
  const int bits = (span + passes - 1) / passes;
  const uint32_t buckets = 1u << bits;
  if (scratch.size() < n) scratch.resize(n);
  DepthKey* from = keys.data();
  DepthKey* to = scratch.data();
  uint32_t c[4][1u << max_bits];
  for (int pass = 0; pass < passes; ++pass) {
    const int shift = low + pass * bits;
    const uint32_t mask = buckets - 1;
    // The keys are cut into four stretches, each with its own counts and its own
    // write positions, and the stretches are scattered side by side: a run of one
    // depth would otherwise make every count wait for the one before it. Stretch j
    // writes after stretches before it within each bucket, so the order stays stable.
    // Stretches 0-2 hold n / 4 keys each; stretch 3 also takes the remainder.
    const size_t stretch = n / 4;
    const size_t bound[4] = {0, stretch, 2 * stretch, 3 * stretch};
    auto bucket = [shift, mask](const DepthKey& key) { return (key.depth >> shift) & mask; };
    for (auto& row : c) std::memset(row, 0, buckets * sizeof(uint32_t));
    for (size_t k = 0; k < stretch; ++k) {
      ++c[0][bucket(from[bound[0] + k])];
      ++c[1][bucket(from[bound[1] + k])];
      ++c[2][bucket(from[bound[2] + k])];
      ++c[3][bucket(from[bound[3] + k])];
    }
    for (size_t k = bound[3] + stretch; k < n; ++k) ++c[3][bucket(from[k])];
    uint32_t sum = 0;
    for (uint32_t v = 0; v < buckets; ++v)
      for (auto& row : c) {
        const uint32_t count = row[v];
        row[v] = sum;
        sum += count;
      }
    if (pass == passes - 1) {
      for (size_t k = 0; k < stretch; ++k)
        for (size_t j = 0; j < 4; ++j) {
          const DepthKey key = from[bound[j] + k];
          order[c[j][bucket(key)]++] = key.item;
        }
      for (size_t k = bound[3] + stretch; k < n; ++k) order[c[3][bucket(from[k])]++] = from[k].item;
      return;
    }
    for (size_t k = 0; k < stretch; ++k)
      for (size_t j = 0; j < 4; ++j) {
        const DepthKey key = from[bound[j] + k];
        to[c[j][bucket(key)]++] = key;
      }
    for (size_t k = bound[3] + stretch; k < n; ++k) to[c[3][bucket(from[k])]++] = from[k];
    std::swap(from, to);
  }
}

}  // namespace zk
