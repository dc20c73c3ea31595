// Reads a fuzz input as a sequence of small fields. Past the end every read
// gives zero or nothing, so any byte string is a valid script.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zk::fuzz {

class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return empty() ? 0 : data_[at_++]; }
  uint16_t u16() { return uint16_t(byte() << 8 | byte()); }
  // The next `n` bytes, or fewer at the end.
  std::string_view bytes(size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    std::string_view s(reinterpret_cast<const char*>(data_) + at_, n);
    at_ += n;
    return s;
  }
  // A one-byte length, then that many bytes.
  std::string_view sized() { return bytes(byte()); }
  std::string_view rest() { return bytes(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace zk::fuzz
