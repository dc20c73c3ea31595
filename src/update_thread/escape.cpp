/*
 * Copies text byte by byte, replacing quotation marks, backslashes and control characters with
 * visible escapes. Both public functions reserve a buffer and let append_escaped fill it. Other
 * bytes from 0x80 up pass through unchanged, so accented letters stay readable and the input need
 * not be valid UTF-8.
 */
#include "update_thread/escape.h"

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

void append_escaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could compare as below 0x20.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7F) {
      append_escaped_control(out, byte);
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080..U+009F, the C1 controls, are two bytes in UTF-8.
      append_escaped_control(out, static_cast<unsigned char>(text[i + 1]));
      // The pair's second byte equals its code point (C2 85 is U+0085), so it was printed directly
      // and must not be visited again.
      ++i;
    } else {
      out += static_cast<char>(byte);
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
