// Little-endian fixed-width fields and LEB128 varints (zigzag for signed), the
// snapshot body's two encodings. The reader never reads past its span and
// reports the first failure; every later read returns 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zk::replication_detail {

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(&out) {}
  void u8(uint8_t v) { out_->push_back(v); }
  void u16(uint16_t v) {
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
  }
  void varint(uint32_t v) {
    while (v >= 0x80) {
      u8(uint8_t(v | 0x80));
      v >>= 7;
    }
    u8(uint8_t(v));
  }
  void svarint(int32_t v) { varint(zigzag(v)); }
  size_t size() const { return out_->size(); }
  // Patches a u16 written earlier (a count known only once the items are chosen).
  void put_u16_at(size_t at, uint16_t v) {
    (*out_)[at] = uint8_t(v);
    (*out_)[at + 1] = uint8_t(v >> 8);
  }

  static uint32_t zigzag(int32_t v) { return (uint32_t(v) << 1) ^ uint32_t(v >> 31); }
  static size_t varint_size(uint32_t v) {
    size_t n = 1;
    while (v >= 0x80) {
      v >>= 7;
      ++n;
    }
    return n;
  }

 private:
  std::vector<uint8_t>* out_;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> in) : in_(in) {}
  bool ok() const { return ok_; }
  size_t remaining() const { return in_.size() - at_; }
  uint8_t u8() {
    if (!ok_ || at_ >= in_.size()) return fail();
    return in_[at_++];
  }
  uint16_t u16() {
    const uint16_t lo = u8();
    return uint16_t(lo | uint16_t(u8()) << 8);
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | uint32_t(u16()) << 16;
  }
  // At most five bytes, the last carrying at most four bits, and no needless
  // trailing zero byte: one value, one encoding.
  uint32_t varint() {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
      const uint8_t b = u8();
      if (!ok_) return 0;
      if (i == 4 && b > 0x0f) return fail();
      v |= uint32_t(b & 0x7f) << (7 * i);
      if (!(b & 0x80)) {
        if (i > 0 && b == 0) return fail();
        return v;
      }
    }
    return fail();
  }
  int32_t svarint() {
    const uint32_t z = varint();
    return int32_t(z >> 1) ^ -int32_t(z & 1);
  }

 private:
  uint8_t fail() {
    ok_ = false;
    return 0;
  }
  std::span<const uint8_t> in_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace zk::replication_detail
