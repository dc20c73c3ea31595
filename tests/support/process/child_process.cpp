/*
 * Starts a child with its standard output on a pipe and turns the bytes into lines that a test can
 * wait for. wait_for_line first checks lines already read, then calls read_some for more until the
 * deadline passes or the output ends. wait_for_rest is the same wait with a prefix test.
 */
#include "support/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace zk::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int fds[2];
  // Close-on-exec keeps both original descriptors out of the child; the copy that dup2 puts on
  // standard output lacks the flag and survives.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // args[0] is used as a path, with no PATH search. On failure pid_ stays -1 and running() is
  // false.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent's write end is closed by now; while it stayed open, the pipe could not report end
  // of file.
  out_fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool reaped = false;
    for (int i = 0; i < 200 && !reaped; ++i) {  // up to 2 s for a clean exit
      reaped = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

bool ChildProcess::read_some(std::chrono::milliseconds timeout) {
  pollfd p{out_fd_, POLLIN, 0};
  if (::poll(&p, 1, int(timeout.count())) != 1) return false;
  char buf[4096];
  ssize_t n = ::read(out_fd_, buf, sizeof buf);
  if (n <= 0) {  // the child closed its output: nothing more will come
    ::close(out_fd_);
    out_fd_ = -1;
    return false;
  }
  pending_.append(buf, size_t(n));
  // One read may bring several lines or part of one: "a\nb" yields the line "a" and keeps "b" for
  // the next read.
  for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
    lines_.push_back(pending_.substr(0, nl));
    pending_.erase(0, nl + 1);
  }
  return true;
}

std::optional<std::string> ChildProcess::wait_for_line(const std::function<bool(const std::string&)>& match,
                                                       std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The position outlives the call, and lines that fail the match are passed for good: after a
    // wait that found the second line, the next starts at the third.
    for (; matched_upto_ < lines_.size(); ++matched_upto_) {
      if (match(lines_[matched_upto_])) return lines_[matched_upto_++];
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_fd_ < 0) return std::nullopt;
    // A false read before the deadline may mean closed output; the next round then ends at the
    // out_fd_ check above.
    if (!read_some(left) && std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
}

std::optional<std::string> ChildProcess::wait_for_rest(const std::string& prefix, std::chrono::milliseconds timeout) {
  auto line = wait_for_line([&](const std::string& l) { return l.starts_with(prefix); }, timeout);
  if (!line) return std::nullopt;
  return line->substr(prefix.size());
}

}  // namespace zk::test
