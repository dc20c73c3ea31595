// A child process whose standard output the test reads line by line, with
// every wait bounded. The destructor ends the child (TERM, then KILL) and
// reaps it: a test only ever stops the process it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zk::test {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The next line that satisfies `match`, or nullopt after `timeout`.
  std::optional<std::string> wait_for_line(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds timeout);
  // The rest of the next line that starts with `prefix`, or nullopt after
  // `timeout`; for the dev server, wait_for_rest("Listening on ", …) is its address.
  std::optional<std::string> wait_for_rest(const std::string& prefix, std::chrono::milliseconds timeout);
  // Every line read so far.
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  bool read_some(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
  size_t matched_upto_ = 0;
};

}  // namespace zk::test
