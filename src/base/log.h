// Logging facade: info / warn / error through spdlog, to standard error so that
// standard output stays for the game's own printed lines.
//
//   log::info("transport: {} bytes", n);
//   log::Capture cap;   // tests: records every line logged while it lives
#pragma once

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zk::log {

enum class Level { info, warn, error };

void write(Level level, std::string_view message);

template <typename... Args>
void info(fmt::format_string<Args...> f, Args&&... args) {
  write(Level::info, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(fmt::format_string<Args...> f, Args&&... args) {
  write(Level::warn, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void error(fmt::format_string<Args...> f, Args&&... args) {
  write(Level::error, fmt::format(f, std::forward<Args>(args)...));
}

struct Line {
  Level level;
  std::string text;
};

// Records the lines logged (from any thread) while it is alive. One at a time.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Line> lines() const;
  std::vector<std::string> texts(Level level) const;
  size_t count(Level level) const;
  void clear();

 private:
  friend void write(Level, std::string_view);
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace zk::log
