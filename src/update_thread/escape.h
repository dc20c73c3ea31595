// The client's one way of showing text that came from outside (an update server,
// an archive, a game server): quotation marks, backslashes and control
// characters (C0, DEL and the two-byte UTF-8 C1 controls) become backslash
// escapes, so such text can neither start a new line nor drive the terminal.
//
//   escape_text("a\nb")   -> a\nb        (\0 \t \r \n by name, others as \u{1b})
//   quoted_text("9")      -> "9"         (escape_text between quotation marks)
#pragma once

#include <string>
#include <string_view>

namespace zk {

std::string escape_text(std::string_view text);
std::string quoted_text(std::string_view text);

}  // namespace zk
