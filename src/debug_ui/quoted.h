// Text in quoted form, as the debug window shows version texts: between double
// quotation marks, with quotation marks, backslashes and control characters escaped.
//
//   debug_quoted("9")        -> "9"
//   debug_quoted("a\"b\\")   -> "a\"b\\"
//   debug_quoted("1\n")      -> "1\n"     (\0 \t \r \n by name, other controls as \u{1b})
#pragma once

#include <string>
#include <string_view>

namespace zk {

std::string debug_quoted(std::string_view text);

}  // namespace zk
