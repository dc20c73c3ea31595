// The dev server as a child process whose output lines are read on their own
// thread and stamped with their arrival time, so the flood tool can tell when
// the server heard each heartbeat without adding anything to the server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zk::flood {

using SteadyClock = std::chrono::steady_clock;

struct StampedLine {
  SteadyClock::time_point arrived;
  std::string text;
};

class DevServerWatch {
 public:
  DevServerWatch() = default;
  // Stops the server (TERM, then KILL after 2 s) and joins the reader.
  ~DevServerWatch();
  DevServerWatch(const DevServerWatch&) = delete;
  DevServerWatch& operator=(const DevServerWatch&) = delete;

  // Starts `path address`; false, with `error` set, when it cannot be started.
  bool start(const std::string& path, const std::string& address, std::string& error);
  void stop();

  // The rest of the first line starting with `prefix`, waiting at most `timeout`.
  std::optional<std::string> wait_for_prefix(const std::string& prefix, std::chrono::milliseconds timeout);
  // When each line equal to `text` arrived, in order.
  std::vector<SteadyClock::time_point> arrivals(const std::string& text) const;

 private:
  void read_lines(int fd);

  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<StampedLine> lines_;
  bool closed_ = false;
};

}  // namespace zk::flood
