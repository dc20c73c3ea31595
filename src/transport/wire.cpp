/*
 * Writes and reads the headers one byte at a time, high byte first, so neither host byte order nor
 * struct padding affects the wire; writers append, so their call order sets the layout.
 */
#include "transport/wire.h"

namespace zk::wire {
namespace {
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
}  // namespace

void put_base(std::vector<uint8_t>& out, BaseHeader h) {
  put_u16(out, protocol_id);
  out.push_back(uint8_t(h.type));
  out.push_back(uint8_t(h.delivery));
  out.push_back(uint8_t(h.ordering));
}

void put_ack(std::vector<uint8_t>& out, AckHeader h) {
  put_u16(out, h.sequence);
  put_u16(out, h.ack);
  // High half first: bits 0x00010002 leave as 00 01 00 02.
  put_u16(out, uint16_t(h.bits >> 16));
  put_u16(out, uint16_t(h.bits));
}

void put_stream(std::vector<uint8_t>& out, StreamHeader h) {
  put_u16(out, h.index);
  out.push_back(h.stream);
}

void put_fragment(std::vector<uint8_t>& out, FragmentHeader h) {
  put_u16(out, h.sequence);
  out.push_back(h.index);
  out.push_back(h.count);
}

uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

AckHeader read_ack(const uint8_t* p) {
  // Widened before the shift, as a promoted 16-bit value of 0x8000 or more would not fit a signed
  // int.
  return {read_u16(p), read_u16(p + 2), uint32_t(read_u16(p + 4)) << 16 | read_u16(p + 6)};
}

StreamHeader read_stream(const uint8_t* p) { return {read_u16(p), p[2]}; }

FragmentHeader read_fragment(const uint8_t* p) { return {read_u16(p), p[2], p[3]}; }

}  // namespace zk::wire
