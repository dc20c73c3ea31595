// WAV files of 16-bit PCM: what the sound generator writes and the game reads.
// Reading is lenient about what it may skip (unknown chunks, a stereo file is
// mixed down) and strict about what it cannot trust (sizes past the end).
#pragma once

#include "audio/mixer.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace zk {

// A mono 16-bit file of `sound` (samples clamped to -1 .. 1).
std::vector<uint8_t> encode_wav(const Sound& sound);
Result<Sound> decode_wav(std::span<const uint8_t> bytes);

// Files larger than this are not sounds of ours.
inline constexpr size_t max_wav_bytes = 8u << 20;
Result<Sound> load_wav(const std::filesystem::path& path);

}  // namespace zk
