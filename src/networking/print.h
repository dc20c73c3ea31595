// The game's own lines on standard output: connection changes and received
// messages. Each line is flushed at once, so a pipe or a file sees it as soon
// as it is printed, not when a buffer fills or the process exits.
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace zk {

// Writes `line` and a newline to standard output, then flushes.
void print_line(std::string_view line);

template <typename... Args>
void println(fmt::format_string<Args...> f, Args&&... args) {
  print_line(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace zk
