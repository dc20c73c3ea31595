// Logging facade: info / warn / error through spdlog, to standard error so that
// standard output stays for the game's own printed lines. Format strings are checked
// at compile time; the formatting itself happens once, out of line, in vlog.
//
//   log::info("transport: {} bytes", n);
//   log::Capture cap;   // tests (base/log_capture.h): records every line logged
#pragma once

#include <fmt/core.h>

#include <string_view>

namespace zk::log {

enum class Level { info, warn, error };

void write(Level level, std::string_view message);
// Formats `f` with `args` and writes the line.
void vlog(Level level, fmt::string_view f, fmt::format_args args);

template <typename... Args>
void info(fmt::format_string<Args...> f, Args&&... args) {
  vlog(Level::info, f, fmt::make_format_args(args...));
}
template <typename... Args>
void warn(fmt::format_string<Args...> f, Args&&... args) {
  vlog(Level::warn, f, fmt::make_format_args(args...));
}
template <typename... Args>
void error(fmt::format_string<Args...> f, Args&&... args) {
  vlog(Level::error, f, fmt::make_format_args(args...));
}

}  // namespace zk::log
