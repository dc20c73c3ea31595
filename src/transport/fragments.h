// Reassembly of fragmented reliable packets: 64 slots indexed by packet
// sequence modulo 64, advancing like the received window.
//
// Memory is bounded by the window: 64 packets of at most 16 chunks, each no
// longer than one received datagram. A chunk's storage is released as soon as
// its packet completes or leaves the window, and what is held is counted so
// that the transport can charge it against its buffer limits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "transport/wire.h"

namespace zk {

class FragmentWindow {
 public:
  static constexpr uint16_t span = 64;
  static constexpr size_t max_index = 16;  // room for one flag per fragment index

  struct Result {
    enum class Status { pending, complete, error };
    Status status = Status::pending;
    const char* error = nullptr;  // Status::error
    wire::AckHeader ack;          // Status::complete: the header carried by fragment 0
  };

  // Takes one fragment; on completion writes the reassembled payload to `out`.
  Result add(const wire::FragmentHeader& h, const std::optional<wire::AckHeader>& ack, std::span<const uint8_t> chunk,
             size_t max_fragments, std::vector<uint8_t>& out);

  // Chunks held for packets not yet complete, and their payload bytes.
  size_t held_chunks() const { return held_chunks_; }
  size_t held_bytes() const { return held_bytes_; }

 private:
  struct Entry {
    bool active = false;
    uint16_t sequence = 0;
    uint8_t count = 0;
    uint8_t received = 0;
    uint16_t flags = 0;
    std::optional<wire::AckHeader> ack;
    std::array<std::vector<uint8_t>, max_index> chunks;
  };

  void advance_to(uint16_t s);
  void release(Entry& e);
  static Result fail(const char* why) { return {Result::Status::error, why, {}}; }

  uint16_t next_ = 0;
  std::array<Entry, span> slots_;
  size_t held_chunks_ = 0;
  size_t held_bytes_ = 0;
};

}  // namespace zk
