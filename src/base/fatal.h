// Programmer errors stop the program with a message naming what was wrong.
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace zk {

[[noreturn]] void fatal_message(std::string_view message);

template <typename... Args>
[[noreturn]] void fatal(fmt::format_string<Args...> f, Args&&... args) {
  fatal_message(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace zk

// Asserts an invariant in every build type; on failure names the condition and the message.
#define ZK_ASSERT(cond, ...)                                                       \
  do {                                                                             \
    if (!(cond)) ::zk::fatal("assertion `{}` failed: {}", #cond, fmt::format(__VA_ARGS__)); \
  } while (0)
