#include "base/escape.h"

#include <fmt/format.h>

#include <iterator>

namespace zk {

namespace {

void append_escaped_control(std::string& out, unsigned code) {
  switch (code) {
    case 0x00: out += "\\0"; return;
    case 0x09: out += "\\t"; return;
    case 0x0A: out += "\\n"; return;
    case 0x0D: out += "\\r"; return;
    default: fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", code);
  }
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at text[i] (2 to 4), with its code
// point in *code; 0 when the bytes there are not one.
size_t utf8_sequence(std::string_view text, size_t i, char32_t* code) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t len = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) len = 2, min = 0x80, *code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) len = 3, min = 0x800, *code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) len = 4, min = 0x10000, *code = lead & 0x07;
  else return 0;
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto byte = static_cast<unsigned char>(text[i + k]);
    if (!is_continuation(byte)) return 0;
    *code = (*code << 6) | (byte & 0x3F);
  }
  if (*code < min || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
  return len;
}

// What a terminal may act on besides C0 and DEL: the C1 controls as UTF-8
// (U+0080..U+009F), the same codes as stray single bytes (a terminal in an
// 8-bit mode reads 0x85 as a new line and 0x9B as the start of a control
// sequence), and U+2028/U+2029, the Unicode line and paragraph separators.
// Continuation bytes inside well-formed UTF-8 are left alone: only an 8-bit
// terminal could misread them, and escaping them would garble all such text.
bool escapes_as_code_point(char32_t code) { return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029; }

void append_escaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) {
      append_escaped_control(out, byte);
      continue;
    }
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      continue;
    }
    char32_t code = 0;
    if (const size_t len = utf8_sequence(text, i, &code); len > 0) {
      if (escapes_as_code_point(code)) append_escaped_control(out, static_cast<unsigned>(code));
      else out.append(text.substr(i, len));
      i += len - 1;
    } else if (byte <= 0x9F) {
      fmt::format_to(std::back_inserter(out), "\\x{{{:x}}}", static_cast<unsigned>(byte));
    } else {
      out += static_cast<char>(byte);  // other stray bytes are not controls anywhere
    }
  }
}

}  // namespace

std::string escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

std::string quoted_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  append_escaped(out, text);
  out += '"';
  return out;
}

}  // namespace zk
