// The client's one way of showing text that came from outside (an update server,
// an archive, a game server): quotation marks, backslashes and control
// characters (C0, DEL, the C1 controls as UTF-8 and as stray bytes 0x80..0x9F,
// and the line and paragraph separators U+2028/U+2029) become backslash
// escapes, so such text can neither start a new line nor drive the terminal.
//
//   escape_text("a\nb")   -> a\nb        (\0 \t \r \n by name, others as \u{1b})
//   escape_text("\x9b")   -> \x{9b}      (a stray byte that is no UTF-8)
//   quoted_text("9")      -> "9"         (escape_text between quotation marks)
#pragma once

#include <string>
#include <string_view>

namespace zk {

std::string escape_text(std::string_view text);
std::string quoted_text(std::string_view text);

}  // namespace zk
