#include "messages/player_name.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zk {
namespace {

// One code point from the front of `s`, advancing it; nothing for bytes that
// are not UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::optional<char32_t> next_code_point(std::string_view& s) {
  const auto b0 = uint8_t(s[0]);
  size_t n = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    n = 1, cp = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  if (s.size() < n) return std::nullopt;
  for (size_t i = 1; i < n; ++i) {
    const auto b = uint8_t(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = cp << 6 | (b & 0x3F);
  }
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  s.remove_prefix(n);
  return cp;
}

// Control (Cc), format (Cf), line and paragraph separators, and the
// non-characters: what would change how the text around a name is shown, or
// hide what the name is.
bool forbidden(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return true;
  struct Range {
    char32_t first, last;
  };
  static constexpr Range format[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
      {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
      {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  for (const Range& r : format)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

bool white_space(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string clean_player_name(std::string_view raw) {
  // Anything far longer than a name is not one; no need to read it all.
  if (raw.size() > 4 * max_player_name_bytes) return {};
  struct Char {
    size_t begin, end;
    bool space;
  };
  std::vector<Char> chars;
  std::string_view rest = raw;
  while (!rest.empty()) {
    const size_t begin = raw.size() - rest.size();
    const auto c = next_code_point(rest);
    if (!c || forbidden(*c)) return {};
    chars.push_back({begin, raw.size() - rest.size(), white_space(*c)});
  }
  size_t first = 0, last = chars.size();
  while (first < last && chars[first].space) ++first;
  while (last > first && chars[last - 1].space) --last;
  if (first == last || last - first > max_player_name_chars) return {};
  return std::string(raw.substr(chars[first].begin, chars[last - 1].end - chars[first].begin));
}

std::string default_player_name(unsigned number) { return fmt::format("Player {}", number); }

}  // namespace zk
