// The wire format: codes, header layouts, and 16-bit sequence arithmetic.
// All header integers are big-endian.
//
//   base header            5 bytes: protocol id 54 09, type, delivery, ordering
//   acknowledgement header 8 bytes: sequence, acknowledged sequence, 32 bits
//   stream header          3 bytes: stream index, stream number
//   fragment header        4 bytes: packet sequence, fragment index, count
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "transport/packet.h"

namespace zk::wire {

inline constexpr uint16_t protocol_id = 21513;  // bytes 54 09
inline constexpr size_t base_size = 5;
inline constexpr size_t ack_size = 8;
inline constexpr size_t stream_size = 3;
inline constexpr size_t fragment_header_size = 4;  // not the payload chunk a fragment carries

enum class PacketType : uint8_t { normal = 0, fragment = 1, heartbeat = 2 };

struct BaseHeader {
  PacketType type = PacketType::normal;
  Delivery delivery = Delivery::unreliable;
  OrderingMode ordering = OrderingMode::none;
};

struct AckHeader {
  uint16_t sequence = 0;
  uint16_t ack = 0;
  uint32_t bits = 0;
  bool operator==(const AckHeader&) const = default;
};

struct StreamHeader {
  uint16_t index = 0;
  uint8_t stream = 0;
};

struct FragmentHeader {
  uint16_t sequence = 0;
  uint8_t index = 0;
  uint8_t count = 0;
};

// x is newer than y, with wrap-around at 65536.
constexpr bool newer(uint16_t x, uint16_t y) { return (x > y && x - y <= 32768) || (x < y && y - x > 32768); }
constexpr bool older(uint16_t x, uint16_t y) { return newer(y, x); }
// (x - y) modulo 65536.
constexpr uint16_t distance(uint16_t x, uint16_t y) { return uint16_t(x - y); }
// x is y or at most half the range ahead of it. Unlike `newer`, exactly half
// away counts from either side: the stream rules take an index that far
// ahead, whichever of the two numbers is the larger.
constexpr bool within_half(uint16_t x, uint16_t y) { return distance(x, y) <= 32768; }

// Appends headers to a datagram being built.
void put_base(std::vector<uint8_t>& out, BaseHeader h);
void put_ack(std::vector<uint8_t>& out, AckHeader h);
void put_stream(std::vector<uint8_t>& out, StreamHeader h);
void put_fragment(std::vector<uint8_t>& out, FragmentHeader h);

// Readers take the bytes at the header's offset; the caller checks the size.
uint16_t read_u16(const uint8_t* p);

// The base header of a received datagram, checked: `error` says why the
// datagram is refused (too short, a code out of range, another protocol),
// else it is null and `header` holds the codes.
struct ParsedBase {
  BaseHeader header;
  const char* error = nullptr;
};
inline ParsedBase parse_base(std::span<const uint8_t> d) {
  if (d.size() < base_size) return {{}, "datagram shorter than the base header"};
  const uint8_t type = d[2], delivery = d[3], ordering = d[4];
  if (type > uint8_t(PacketType::heartbeat)) return {{}, "unknown packet type"};
  if (delivery > uint8_t(Delivery::reliable)) return {{}, "unknown delivery mode"};
  if (ordering > uint8_t(OrderingMode::ordered)) return {{}, "unknown ordering mode"};
  if (uint16_t(d[0] << 8 | d[1]) != protocol_id) return {{}, "wrong protocol identifier"};
  return {{PacketType(type), Delivery(delivery), OrderingMode(ordering)}, nullptr};
}
AckHeader read_ack(const uint8_t* p);
StreamHeader read_stream(const uint8_t* p);
FragmentHeader read_fragment(const uint8_t* p);

}  // namespace zk::wire
