// A seeded one-way channel in whole snapshot intervals: each item may be lost,
// duplicated and delayed by a random number of steps, so items overtake each other.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace zk::testing {

template <typename T>
class LossyChannel {
 public:
  struct Settings {
    double loss = 0.2;
    double duplicate = 0.1;
    int max_delay = 4;  // steps
  };
  LossyChannel(uint32_t seed, Settings s) : rng_(seed), s_(s) {}

  void send(const T& item) {
    if (std::bernoulli_distribution(s_.loss)(rng_)) return;
    const int copies = std::bernoulli_distribution(s_.duplicate)(rng_) ? 2 : 1;
    for (int i = 0; i < copies; ++i)
      queue_.push_back({now_ + std::uniform_int_distribution<int>(0, s_.max_delay)(rng_), item});
  }
  // Advances one step; returns what arrives, in a shuffled order.
  std::vector<T> step() {
    ++now_;
    std::vector<T> out;
    std::vector<Entry> later;
    for (auto& e : queue_) (e.due <= now_ ? out.push_back(e.item) : later.push_back(e));
    queue_ = std::move(later);
    std::shuffle(out.begin(), out.end(), rng_);
    return out;
  }

 private:
  struct Entry {
    int due;
    T item;
  };
  std::mt19937 rng_;
  Settings s_;
  int now_ = 0;
  std::vector<Entry> queue_;
};

}  // namespace zk::testing
