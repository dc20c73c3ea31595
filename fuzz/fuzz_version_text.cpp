// The version check's body on any bytes, as far as the text the debug window
// shows. Invariants: nothing throws; the body is taken exactly when it is
// well-formed UTF-8 (checked against a table-driven decoder written here);
// the taken text is a slice of the body with no white space at either end,
// and trimming it again changes nothing; the shown line is valid UTF-8 with
// no control character, so it stays one line.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/escape.h"
#include "update_thread/detail/version_check.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view body) {
  std::fprintf(stderr, "fuzz_version_text: %s (body of %zu bytes)\n", what, body.size());
  std::abort();
}

// Well-formed UTF-8 by the table of byte ranges; returns the code points, or
// nothing. Kept deliberately unlike the updater's decoder.
std::optional<std::u32string> decode(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned lo = 0x80, hi = 0xBF;
    size_t n = 0;
    char32_t cp = 0;
    const unsigned c = b(i);
    if (c <= 0x7F) n = 0, cp = c;
    else if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    else return std::nullopt;
    if (n > 0 && i + n >= s.size()) return std::nullopt;
    for (size_t k = 1; k <= n; ++k) {
      const unsigned t = b(i + k);
      if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return std::nullopt;
      cp = cp << 6 | (t & 0x3F);
    }
    out.push_back(cp);
    i += n + 1;
  }
  return out;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const bool valid = zk::is_valid_utf8(body);
  if (valid != decode(body).has_value()) fail(valid ? "malformed UTF-8 taken" : "well-formed UTF-8 refused", body);

  // What fetch_latest_version keeps of a 2xx body.
  std::optional<std::string> latest;
  if (valid) {
    const std::string_view kept = zk::trim_unicode_whitespace(body);
    if (kept.data() < body.data() || kept.data() + kept.size() > body.data() + body.size())
      fail("the version is not a slice of the body", body);
    latest = std::string(kept);
    auto points = decode(*latest);
    if (!points) fail("trimming cut a character", body);
    if (!points->empty() && (is_space(points->front()) || is_space(points->back())))
      fail("white space left at an end", body);
    if (zk::trim_unicode_whitespace(*latest) != *latest) fail("trimming twice changes the text", body);
  }

  // What the debug window shows.
  const std::string shown = "Latest game version: " + zk::quoted_text(latest ? *latest : "?");
  auto points = decode(shown);
  if (!points) fail("the shown line is not valid UTF-8", body);
  for (char32_t c : *points)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) fail("a control character is shown", body);
  return 0;
}
