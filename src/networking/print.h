// The game's own lines on standard output: connection changes and received
// messages. Each line is flushed at once, so a pipe or a file sees it as soon
// as it is printed, not when a buffer fills or the process exits.
#pragma once

#include <fmt/core.h>

#include <string_view>

namespace zk {

// Writes `line` and a newline to standard output, then flushes.
void print_line(std::string_view line);
// Formats `f` with `args` and prints it as one line.
void vprintln(fmt::string_view f, fmt::format_args args);

template <typename... Args>
void println(fmt::format_string<Args...> f, Args&&... args) {
  vprintln(f, fmt::make_format_args(args...));
}

}  // namespace zk
