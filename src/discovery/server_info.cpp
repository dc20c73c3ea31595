/*
 * Turns server queries and answers into datagram bytes and back. Both kinds start with a four-byte
 * magic, a format byte and the nonce that ties an answer to its query; numbers are little-endian.
 * The encoders append field by field, and the decoders read in the same order through a
 * bounds-checked reader, so a change to one side needs the same change on the other. Input that
 * does not fit gives an empty optional.
 */
#include "discovery/server_info.h"

#include <algorithm>
#include <cstring>

namespace zk {
namespace {

constexpr size_t query_header = 4 + 1 + 4;  // magic, format, nonce

void put_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  // The low byte goes first: 0x1234 is written as 34 12.
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put_u64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Reads little-endian fields; any read past the end fails the whole decode.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> d) : d_(d) {}
  bool ok() const { return ok_; }
  // Takes at most 8 bytes, as a wider shift would be undefined. After a failure it keeps returning
  // 0, so callers may read on and ask ok() once at the end.
  uint64_t take(size_t bytes) {
    // at_ never passes the size, so the subtraction cannot wrap.
    if (!ok_ || d_.size() - at_ < bytes) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint64_t(d_[at_ + i]) << (8 * i);
    at_ += bytes;
    return v;
  }
  std::string text(size_t count) {
    if (!ok_ || d_.size() - at_ < count) {
      ok_ = false;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(d_.data() + at_), count);
    at_ += count;
    return s;
  }

 private:
  std::span<const uint8_t> d_;
  size_t at_ = 0;
  bool ok_ = true;
};

bool starts_with(std::span<const uint8_t> d, const std::array<uint8_t, 4>& magic) {
  // The size test must come first, since std::equal would read past a shorter datagram.
  return d.size() >= magic.size() && std::equal(magic.begin(), magic.end(), d.begin());
}

}  // namespace

bool starts_with_query_magic(std::span<const uint8_t> datagram) { return starts_with(datagram, info_query_magic); }

std::vector<uint8_t> encode_query(uint32_t nonce, size_t padded_to) {
  std::vector<uint8_t> out(info_query_magic.begin(), info_query_magic.end());
  put_u8(out, info_format);
  put_u32(out, nonce);
  // Zero padding gives the answer room, because the responder drops queries shorter than their
  // answer. A padded_to below 9 changes nothing.
  if (out.size() < padded_to) out.resize(padded_to, 0);
  return out;
}

std::optional<uint32_t> decode_query(std::span<const uint8_t> datagram) {
  // With 9 bytes present both reads below succeed, so ok() is not asked. Padding after them is
  // ignored.
  if (!starts_with(datagram, info_query_magic) || datagram.size() < query_header) return std::nullopt;
  Reader r(datagram.subspan(4));
  if (r.take(1) != info_format) return std::nullopt;
  return uint32_t(r.take(4));
}

// The fixed part is 27 bytes, so a 10-byte name makes an answer of 37.
std::vector<uint8_t> encode_answer(const InfoAnswer& answer) {
  std::vector<uint8_t> out(info_answer_magic.begin(), info_answer_magic.end());
  put_u8(out, info_format);
  put_u32(out, answer.nonce);
  const ServerInfo& i = answer.info;
  put_u64(out, i.instance);
  put_u16(out, i.version);
  put_u32(out, i.features);
  put_u8(out, i.players);
  put_u8(out, i.capacity);
  const size_t n = std::min(i.name.size(), max_server_name);
  put_u16(out, uint16_t(n));
  out.insert(out.end(), i.name.begin(), i.name.begin() + std::ptrdiff_t(n));
  return out;
}

std::optional<InfoAnswer> decode_answer(std::span<const uint8_t> datagram) {
  if (!starts_with(datagram, info_answer_magic)) return std::nullopt;
  Reader r(datagram.subspan(4));
  if (r.take(1) != info_format) return std::nullopt;
  InfoAnswer a;
  a.nonce = uint32_t(r.take(4));
  a.info.instance = r.take(8);
  a.info.version = uint16_t(r.take(2));
  a.info.features = uint32_t(r.take(4));
  a.info.players = uint8_t(r.take(1));
  a.info.capacity = uint8_t(r.take(1));
  const size_t n = size_t(r.take(2));
  // The length comes from the network, so it is checked before any text is copied. Had an earlier
  // read failed, n is 0 and the ok() test below refuses the datagram.
  if (n > max_server_name) return std::nullopt;
  a.info.name = r.text(n);
  if (!r.ok()) return std::nullopt;
  return a;
}

}  // namespace zk
