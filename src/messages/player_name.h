// Players' names: what a name may be, checked on both ends, since either may
// be hostile (a client's join carries any bytes; a server's PlayerInfo too).
//
//   clean_player_name("  Ann ")        -> "Ann"
//   clean_player_name("\x1b[31mX")     -> ""    (a control character)
//   clean_player_name("a\u202Eb")      -> ""    (a bidirectional override)
//   clean_player_name(4 KB of 'x')     -> ""    (longer than 16 characters)
//
// A name is valid UTF-8 of 1 to `max_player_name_chars` characters (code
// points), after trimming white space at both ends, with no control, format
// (zero-width, bidirectional controls, the byte-order mark), line or paragraph
// separator, surrogate or non-character code point in it. Anything else is no
// name at all: the server then names the player "Player N".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zk {

inline constexpr size_t max_player_name_chars = 16;
// The bytes a valid name can take (4 a character at most): what an edit field
// for it needs, and what a join need never carry more of.
inline constexpr size_t max_player_name_bytes = max_player_name_chars * 4;

// The name trimmed, or empty when it is not a name.
std::string clean_player_name(std::string_view raw);

// The name a nameless player gets.
std::string default_player_name(unsigned number);

}  // namespace zk
