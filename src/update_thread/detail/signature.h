// Signed updates: an Ed25519 signature over the archive, checked before anything
// is unpacked.
//
// What is signed is the archive's 64-byte SHA-512 digest (signer:
// `openssl dgst -sha512 -binary macos.tar.gz | openssl pkeyutl -sign -rawin ...`,
// see tools/pack-update). Hashing first lets the updater stream the archive from
// disk; OpenSSL's Ed25519 verifies only a message held whole in memory.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace zk {

inline constexpr std::size_t update_signature_bytes = 64;

// The 32 raw bytes of a base64 Ed25519 public key; nullopt when malformed.
std::optional<std::array<unsigned char, 32>> decode_public_key(std::string_view base64);

using Sha512Digest = std::array<unsigned char, 64>;

// SHA-512 fed block by block, so the download hashes as it goes and the
// archive is never read twice.
class Sha512Stream {
 public:
  Sha512Stream();
  ~Sha512Stream();
  Sha512Stream(const Sha512Stream&) = delete;
  Sha512Stream& operator=(const Sha512Stream&) = delete;
  void update(const void* data, std::size_t size);
  // False when the library failed at any point.
  bool finish(Sha512Digest& digest);

 private:
  ::evp_md_ctx_st* ctx_;
  bool ok_;
};

// SHA-512 of the file's bytes, read in blocks.
Result<Sha512Digest> sha512_file(const std::filesystem::path& path);

// OK when `signature` is a valid Ed25519 signature by `public_key_base64` over `digest`.
Result<void> verify_digest_signature(const Sha512Digest& digest, std::string_view signature,
                                     std::string_view public_key_base64);

// OK when `signature` is a valid Ed25519 signature by `public_key_base64` over
// the SHA-512 digest of the file at `archive`.
Result<void> verify_archive_signature(const std::filesystem::path& archive, std::string_view signature,
                                      std::string_view public_key_base64);

}  // namespace zk
