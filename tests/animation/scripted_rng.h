// A word generator that replays a script and counts its draws, so a test can say
// exactly which random words a template consumed.
#pragma once

#include <cstdint>
#include <vector>

namespace zk::test {

struct ScriptedRng {
  using result_type = uint32_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return 0xffffffffu; }

  std::vector<uint32_t> words;  // replayed in a loop; empty replays 0
  size_t draws = 0;

  result_type operator()() {
    uint32_t w = words.empty() ? 0u : words[draws % words.size()];
    ++draws;
    return w;
  }
};

// The words that put a uniform draw at the bottom and at the very top of its range.
inline constexpr uint32_t lowest_word = 0u;
inline constexpr uint32_t highest_word = 0xffffffffu;

}  // namespace zk::test
