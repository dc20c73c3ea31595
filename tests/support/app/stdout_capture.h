// Redirects the process's standard output (file descriptor 1) into a pipe while
// it lives. Lines are read from the pipe without flushing stdio first, so a line
// shows up only if the code under test flushed it: the same thing a parent
// process reading our pipe would see. finish() flushes, restores standard output
// and returns the whole text; without it, the destructor passes what was
// captured on to the log, so a failing test's output is not lost.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zk::test {

class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Every complete line that has reached the pipe so far.
  std::vector<std::string> lines();
  // Reads until a line equal to `text` has arrived, at most `timeout`.
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout);
  // Reads until a line starting with `prefix` has arrived, at most `timeout`.
  bool wait_for_prefix(const std::string& prefix, std::chrono::milliseconds timeout);
  bool wait_for_line(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout);
  // Flushes stdio, restores standard output and returns everything written
  // meanwhile. Finish before asserting: gtest reports failures on standard output.
  std::string finish();

 private:
  void drain();
  void restore();
  int saved_stdout_ = -1;
  int read_fd_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
};

}  // namespace zk::test
