/*
 * Runs a server as a child process and turns its standard output into lines stamped with their
 * arrival time. start() spawns the child and a reader thread, which fills a list that
 * wait_for_prefix() and arrivals() search under one mutex. stop() ends the child before joining,
 * since the reader would otherwise stay blocked in read().
 */
#include "devserver_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace zk::flood {

bool DevServerWatch::start(const std::string& path, const std::string& address, std::string& error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 is not close-on-exec, so it survives into the child. The parent closes
  // its own write end after the spawn, or the reader would never see the end of the pipe.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(address.c_str()), nullptr};
  int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    // With no child, stop() must find nothing to signal.
    pid_ = -1;
    ::close(fds[0]);
    error = "cannot run " + path + ": " + std::strerror(rc);
    return false;
  }
  reader_ = std::thread([this, fd = fds[0]] { read_lines(fd); });
  return true;
}

void DevServerWatch::read_lines(int fd) {
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Taken before locking, so a wait for the mutex does not make lines look late. Text without a
    // newline stays in pending and gets the stamp of the read that completes it.
    const auto now = SteadyClock::now();
    pending.append(buf, size_t(n));
    std::lock_guard lock(mutex_);
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      lines_.push_back({now, pending.substr(0, nl)});
      pending.erase(0, nl + 1);
    }
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

void DevServerWatch::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool reaped = false;
    for (int i = 0; i < 200 && !reaped; ++i) {
      reaped = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();  // the pipe closes with the child
}

DevServerWatch::~DevServerWatch() { stop(); }

std::optional<std::string> DevServerWatch::wait_for_prefix(const std::string& prefix,
                                                           std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  // Each check scans from the oldest line, so one that came before the call counts too, and a zero
  // timeout is a plain lookup.
  changed_.wait_for(lock, timeout, [&] {
    for (const StampedLine& l : lines_) {
      if (l.text.rfind(prefix, 0) == 0) {
        found = l.text.substr(prefix.size());
        return true;
      }
    }
    return closed_;
  });
  return found;
}

std::vector<SteadyClock::time_point> DevServerWatch::arrivals(const std::string& text) const {
  std::lock_guard lock(mutex_);
  std::vector<SteadyClock::time_point> out;
  for (const StampedLine& l : lines_)
    if (l.text == text) out.push_back(l.arrived);
  return out;
}

}  // namespace zk::flood
