/*
 * Converts between Sound's float samples and the bytes of a WAV file. Encoding writes a fixed
 * 44-byte header and then the samples; decoding walks the chunks, checks the format and averages
 * the channels into one. load_wav reads a file up to a size limit and passes its bytes to
 * decode_wav, adding the path to errors.
 */
#include "audio/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

namespace zk {

namespace {

// WAV numbers are little-endian, so the low byte goes first whatever the host's order.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put_tag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}

// These readers check no bounds: the caller must know that the bytes from `at` on exist.
uint32_t u32_at(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t u16_at(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
bool tag_at(std::span<const uint8_t> b, size_t at, const char* tag) { return std::memcmp(&b[at], tag, 4) == 0; }

}  // namespace

std::vector<uint8_t> encode_wav(const Sound& sound) {
  const uint32_t data_bytes = uint32_t(sound.samples.size() * 2);
  std::vector<uint8_t> out;
  out.reserve(44 + data_bytes);
  put_tag(out, "RIFF");
  // The RIFF size leaves out its own 8 bytes: 44 - 8 = 36.
  put_u32(out, 36 + data_bytes);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // mono
  put_u32(out, uint32_t(sound.rate));
  put_u32(out, uint32_t(sound.rate) * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  put_tag(out, "data");
  put_u32(out, data_bytes);
  for (float s : sound.samples) {
    // NaN and infinity become silence, since lround has no defined result for them.
    const float c = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
    put_u16(out, uint16_t(int16_t(std::lround(c * 32767.0f))));
  }
  return out;
}

Result<Sound> decode_wav(std::span<const uint8_t> b) {
  if (b.size() < 12 || !tag_at(b, 0, "RIFF") || !tag_at(b, 8, "WAVE")) return Error{"not a WAV file"};
  uint16_t channels = 0, bits = 0, format = 0;
  uint32_t rate = 0;
  std::span<const uint8_t> data;
  bool have_data = false;
  // A whole 8-byte chunk header must remain, which also keeps b.size() - body from wrapping below
  // zero.
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = u32_at(b, at + 4);
    const size_t body = at + 8;
    // A data chunk that claims more than the file holds is cut to the file: a
    // truncated copy still plays what it has.
    const size_t len = std::min<size_t>(size, b.size() - body);
    if (tag_at(b, at, "fmt ") && len >= 16) {
      format = u16_at(b, body);
      channels = u16_at(b, body + 2);
      rate = u32_at(b, body + 4);
      bits = u16_at(b, body + 14);
    } else if (tag_at(b, at, "data")) {
      data = b.subspan(body, len);
      have_data = true;
    }
    // A 5-byte body advances 6; stepping past the end just stops the loop.
    at = body + len + (len & 1);  // chunks are padded to even sizes
  }
  // Checked after the walk, so chunk order does not matter; a missing or short fmt chunk leaves
  // format 0 and fails here.
  if (format != 1 || bits != 16) return Error{"only 16-bit PCM WAV files are read"};
  if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000) return Error{"a WAV file of unusual shape"};
  if (!have_data) return Error{"a WAV file without samples"};
  Sound sound;
  sound.rate = int(rate);
  // Incomplete frames are dropped: 10 bytes of stereo give 10 / 4 = 2 frames. The channel check
  // above rules out division by zero.
  const size_t frames = data.size() / (2u * channels);
  sound.samples.resize(frames);
  for (size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    // Dividing by 32768 maps -32768 to exactly -1; an encoded 1.0 (32767) returns slightly below
    // 1.
    for (size_t c = 0; c < channels; ++c) sum += float(int16_t(u16_at(data, (f * channels + c) * 2))) / 32768.0f;
    sound.samples[f] = sum / float(channels);
  }
  return sound;
}

Result<Sound> load_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot open " + path.string()};
  std::vector<uint8_t> bytes;
  char buf[16384];
  // Stops once past the limit, so an oversized file is never read whole.
  while (in && bytes.size() <= max_wav_bytes) {
    in.read(buf, sizeof buf);
    // The last read usually comes up short and fails the stream; gcount still tells how many bytes
    // to keep.
    bytes.insert(bytes.end(), buf, buf + in.gcount());
  }
  if (bytes.size() > max_wav_bytes) return Error{path.string() + " is too large for a sound"};
  auto sound = decode_wav(bytes);
  if (!sound) return Error{path.string() + ": " + sound.error().message};
  return sound;
}

}  // namespace zk
