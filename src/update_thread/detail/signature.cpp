/*
 * Checks an Ed25519 signature whose message is a file's SHA-512 digest. The digest comes from
 * Sha512Stream, which sha512_file feeds in blocks and which a caller can also feed directly.
 * verify_digest_signature then decodes the key and tests the signature, and
 * verify_archive_signature chains the two steps. Failures come back as an Error, and only a result
 * of exactly 1 from OpenSSL counts as a match.
 */
#include "update_thread/detail/signature.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

namespace zk {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::optional<std::array<unsigned char, 32>> decode_public_key(std::string_view base64) {
  std::string text;
  for (char c : base64)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') text += c;
  if (text.size() != 44) return std::nullopt;  // 32 bytes: 43 digits and one '='
  // EVP_DecodeBlock writes three bytes for every four digits, so 44 digits fill 33 bytes, one more
  // than the key.
  unsigned char raw[48] = {};
  // The count is 33 even when the text ends in "==" and holds only 31 real bytes, so the padding
  // is also checked by position.
  const int n =
      EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // DecodeBlock counts the padding as zero bytes: 44 digits give 33.
  if (n != 33 || text[43] != '=' || text[42] == '=') return std::nullopt;
  std::array<unsigned char, 32> key{};
  std::copy(raw, raw + 32, key.begin());
  return key;
}

// ok_ reads ctx_ here, so ctx_ must stay declared before ok_ in the class.
Sha512Stream::Sha512Stream()
    : ctx_(EVP_MD_CTX_new()), ok_(ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha512(), nullptr) == 1) {}

Sha512Stream::~Sha512Stream() { EVP_MD_CTX_free(ctx_); }

// A failure sticks: once ok_ is false, later calls skip the library and finish returns false.
void Sha512Stream::update(const void* data, std::size_t size) { ok_ = ok_ && EVP_DigestUpdate(ctx_, data, size) == 1; }

// Call this once, after the last update; `digest` is meaningful only when the result is true.
bool Sha512Stream::finish(Sha512Digest& digest) {
  unsigned int len = 0;
  ok_ = ok_ && EVP_DigestFinal_ex(ctx_, digest.data(), &len) == 1 && len == digest.size();
  return ok_;
}

Result<Sha512Digest> sha512_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Error{fmt::format("{}: {}", path.string(), std::error_code(errno, std::system_category()).message())};
  Sha512Stream hash;
  std::vector<unsigned char> block(1 << 16);
  int read_errno = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    // errno is saved at once because close may overwrite it before the message is built.
    if (n < 0) read_errno = errno;
    if (n <= 0) break;
    hash.update(block.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  if (read_errno != 0)
    return Error{fmt::format("{}: {}", path.string(), std::error_code(read_errno, std::system_category()).message())};
  Sha512Digest digest{};
  if (!hash.finish(digest)) return Error{"cannot compute the update archive's digest"};
  return digest;
}

Result<void> verify_archive_signature(const std::filesystem::path& archive, std::string_view signature,
                                      std::string_view public_key_base64) {
  Result<Sha512Digest> digest = sha512_file(archive);
  if (!digest) return digest.error();
  return verify_digest_signature(*digest, signature, public_key_base64);
}

Result<void> verify_digest_signature(const Sha512Digest& digest, std::string_view signature,
                                     std::string_view public_key_base64) {
  auto key = decode_public_key(public_key_base64);
  if (!key) return Error{"the update public key is not a base64 Ed25519 key"};
  if (signature.size() != update_signature_bytes)
    return Error{fmt::format("the update signature is {} bytes, not {}", signature.size(), update_signature_bytes)};
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The digest type is null because Ed25519 hashes internally; the 64 digest bytes are passed as
  // the message itself.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return Error{"cannot set up the update signature check"};
  // The result is 1 for a match, 0 for a mismatch and possibly negative for other errors, hence
  // the comparison with 1 rather than a test for nonzero.
  const int r = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                 digest.data(), digest.size());
  if (r != 1) {
    ERR_clear_error();  // keep the thread's error queue clean for the next TLS request
    return Error{"the update archive's signature does not match the update key"};
  }
  return {};
}

}  // namespace zk
