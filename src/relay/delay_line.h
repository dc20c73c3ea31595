// The datagrams on their way, and when each leaves.
//
// A flow is one client in one direction. It keeps its order: a datagram leaves
// at its own time (arrival + Decision::delay) or with the one before it,
// whichever is later, so jitter alone never reorders it. A datagram the dice
// hold back (Decision::reordered) stays out of that order: it leaves as soon
// as a later datagram of its flow has left, never before its own time, or
// `hold` after its own time if no later one comes. A duplicate leaves right
// behind its original; a lost datagram is never scheduled.
//
// No clock inside: the caller passes the times, so tests can drive it alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "relay/decider.h"
#include "transport/settings.h"

namespace zk {

struct Departure {
  uint64_t flow = 0;
  std::vector<uint8_t> bytes;
};

class DelayLine {
 public:
  void schedule(uint64_t flow, Instant arrival, const Decision& decision, Clock::duration hold,
                std::span<const uint8_t> bytes);
  // Appends every datagram due at `now` to `out`, in the order they leave.
  void take_due(Instant now, std::vector<Departure>& out);
  // When take_due next has something to do; nothing while the line is empty.
  std::optional<Instant> next_due() const;
  // Drops what waits on `flow` and its state; datagrams already in the line
  // may still come out for it (the caller drops those).
  void forget(uint64_t flow);
  // Datagrams in the line, held ones included.
  size_t waiting() const { return heap_.size() + held_count_; }

 private:
  struct Entry {
    Instant due;
    uint64_t order;  // ties at one instant leave in the order they were queued
    uint64_t flow;
    uint64_t seq;   // the datagram's number within its flow
    bool was_held;  // a released hold does not overtake anything
    std::vector<uint8_t> bytes;
  };
  struct Held {
    uint64_t seq;
    Instant ready;  // its own time; it never leaves before
    Instant deadline;
    std::vector<uint8_t> bytes;
  };
  struct Deadline {
    Instant at;
    uint64_t flow;
    uint64_t seq;
  };
  struct Flow {
    Instant last_due{};  // when the newest datagram kept in order leaves
    uint64_t next_seq = 0;
    std::vector<Held> held;
  };

  void push(Instant due, uint64_t flow, uint64_t seq, bool was_held, std::vector<uint8_t> bytes);
  // Moves the held datagrams of `flow` that `release` picks into the line at
  // max(their own time, `at`).
  template <typename Pick>
  void release(uint64_t flow, Instant at, Pick release);

  std::vector<Entry> heap_;          // min-heap on (due, order)
  std::vector<Deadline> deadlines_;  // min-heap on at; stale once its datagram left
  std::unordered_map<uint64_t, Flow> flows_;
  uint64_t next_order_ = 0;
  size_t held_count_ = 0;
};

}  // namespace zk
