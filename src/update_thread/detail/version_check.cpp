#include "update_thread/detail/version_check.h"

#include <cstdint>

#include "base/escape.h"
#include "base/log.h"
#include "update_thread/detail/https.h"

namespace zk {

namespace {

// Code points with the Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the code point starting at `i`; returns its length, or 0 if malformed.
size_t decode_at(std::string_view s, size_t i, char32_t& out) {
  auto byte = [&](size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  size_t len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused here, before its missing bytes are read.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E3 80 80 goes from 0x3 to 0xC0 to 0x3000, the
    // ideographic space.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by sequence length, this refuses overlong forms: C0 AF would decode to 0x2F, which is
  // below 0x80 and belongs in one byte.
  static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

// Start of the code point that ends just before `end` (text is valid UTF-8).
size_t previous_start(std::string_view s, size_t end) {
  // Needs `end` > 0, which the caller's loop condition guarantees.
  size_t i = end - 1;
  while (i > 0 && (static_cast<std::uint8_t>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  char32_t cp = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len = decode_at(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  char32_t cp = 0;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len = decode_at(text, begin, cp);
    if (len == 0 || !is_unicode_space(cp)) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = previous_start(text, end);
    // The decoded length must reach exactly to `end`; otherwise stray continuation bytes would be
    // cut off together with a space before them.
    if (decode_at(text, start, cp) != end - start || !is_unicode_space(cp)) break;
    end = start;
  }
  // A view into the caller's text, valid only as long as that is; text of nothing but white space
  // gives an empty view.
  return text.substr(begin, end - begin);
}

Result<std::string> fetch_latest_version(const UpdaterSettings& settings) {
  const std::string url = version_url(settings);
  TransferLimits limits;
  limits.low_speed_bytes_per_second = settings.limits.low_speed_bytes_per_second;
  limits.low_speed_seconds = settings.limits.low_speed_seconds;
  limits.deadline_seconds = settings.limits.version_check_deadline_seconds;
  limits.max_body_bytes = settings.limits.max_version_bytes;
  Result<HttpText> response = fetch_text(url, settings.ca_file, limits);
  if (!response) return response.error();
  if (response->status < 200 || response->status > 299)
    return Error{fmt::format("HTTP status {} for {}", response->status, url)};
  if (!is_valid_utf8(response->body)) return Error{fmt::format("the answer from {} is not UTF-8 text", url)};
  const std::string_view version = trim_unicode_whitespace(response->body);
  // Nothing but white space is no version: the window would offer it as an update.
  if (version.empty()) return Error{fmt::format("the answer from {} holds no version", url)};
  return std::string(version);
}

std::optional<std::string> check_latest_version(const UpdaterSettings& settings) {
  Result<std::string> version = fetch_latest_version(settings);
  // The window and standard output stay silent; the reason goes to the log only.
  if (!version) {
    log::warn("updater: version check failed: {}", escape_text(version.error().message));
    return std::nullopt;
  }
  return std::move(version).value();
}

}  // namespace zk
