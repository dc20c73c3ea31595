// Tests: records the lines logged while a Capture lives.
//
//   log::Capture cap;
//   ...
//   EXPECT_EQ(cap.count(log::Level::warn), 1u);
#pragma once

#include "base/log.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace zk::log {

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
