/*
 * Formats the message, prints it to standard error and aborts; each way in ends in
 * fatal_message().
 */
#include "base/fatal.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace zk {

void fatal_message(std::string_view message) {
  // abort() need not flush stdio buffers, so pending output is written first.
  std::fflush(stdout);
  // A string_view may lack a terminating zero, hence the explicit length.
  std::fprintf(stderr, "fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

void vfatal(fmt::string_view f, fmt::format_args args) {
  fmt::memory_buffer message;
  fmt::vformat_to(fmt::appender(message), f, args);
  fatal_message(std::string_view(message.data(), message.size()));
}

void vassert_failed(std::string_view cond, fmt::string_view f, fmt::format_args args) {
  fmt::memory_buffer message;
  fmt::format_to(fmt::appender(message), "assertion `{}` failed: ", cond);
  fmt::vformat_to(fmt::appender(message), f, args);
  fatal_message(std::string_view(message.data(), message.size()));
}

}  // namespace zk
