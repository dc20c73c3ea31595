// A child process for real-binary tests: started in its own process group with its
// standard output and error captured to files, waited for with a time limit, and
// killed (only its own group) when the test is done with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zk::e2e {

struct ExitStatus {
  bool exited = false;  // false: killed by a signal
  int code = 0;         // exit code, or the signal number
};

class Process {
 public:
  // Starts `argv[0]` (a path) with the parent's environment plus `env` (an empty
  // value removes the variable). When the start fails, `running()` is false.
  static Process start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();  // kills the group if still running, removes the capture files

  pid_t pid() const { return pid_; }
  bool running();
  // Waits up to `limit` for the exit; empty on time-out.
  std::optional<ExitStatus> wait(std::chrono::milliseconds limit);
  // Polls the captured standard output until `text` appears; false on time-out.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit) const;
  std::string stdout_text() const;
  std::string stderr_text() const;
  // SIGTERM to the group, then SIGKILL after `grace`; reaps the child.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));
  // User + system CPU seconds the process (all its threads) has used so far.
  double cpu_seconds() const;

 private:
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  std::filesystem::path out_, err_;
};

// The environment for a windowed binary on `display`: DISPLAY, the suppressions
// of leaks inside system libraries (not the program's own), for ASan builds
// the GL driver preloaded, so that it is still loaded when leaks are checked,
// and for TSan builds the suppression of the GL driver's own calls.
std::map<std::string, std::string> windowed_env(const std::string& display);

}  // namespace zk::e2e
