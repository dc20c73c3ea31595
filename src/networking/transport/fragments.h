// Reassembly of fragmented reliable packets: 64 slots indexed by packet
// sequence modulo 64, advancing like the received window.
//
// Memory is bounded by the window: 64 packets of at most 16 chunks, each no
// longer than one received datagram.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "networking/transport/wire.h"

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
  Result add(const wire::FragmentHeader& h, const std::optional<wire::AckHeader>& ack,
             std::span<const uint8_t> chunk, size_t max_fragments, std::vector<uint8_t>& out);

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
  static Result fail(const char* why) { return {Result::Status::error, why, {}}; }

  uint16_t next_ = 0;
  std::array<Entry, span> slots_;
};

}  // namespace zk
