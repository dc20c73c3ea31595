// Programmer errors stop the program with a message naming what was wrong.
// Format strings are checked at compile time; formatting happens out of line, and
// only once something has failed.
#pragma once

#include <fmt/core.h>

#include <string_view>

namespace zk {

[[noreturn]] void fatal_message(std::string_view message);
[[noreturn]] void vfatal(fmt::string_view f, fmt::format_args args);
// "assertion `<cond>` failed: <message>".
[[noreturn]] void vassert_failed(std::string_view cond, fmt::string_view f, fmt::format_args args);

template <typename... Args>
[[noreturn]] void fatal(fmt::format_string<Args...> f, Args&&... args) {
  vfatal(f, fmt::make_format_args(args...));
}

template <typename... Args>
[[noreturn]] void assert_failed(std::string_view cond, fmt::format_string<Args...> f, Args&&... args) {
  vassert_failed(cond, f, fmt::make_format_args(args...));
}

}  // namespace zk

// Asserts an invariant in every build type; on failure names the condition and the message.
// The message's arguments are neither formatted nor captured unless the condition fails.
#define ZK_ASSERT(cond, ...)                   \
  do {                                         \
    if (!(cond)) [[unlikely]]                  \
      ::zk::assert_failed(#cond, __VA_ARGS__); \
  } while (0)
