#include "support/app/stdout_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace zk::test {

StdoutCapture::StdoutCapture() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // Whatever the test framework left in the buffer belongs to the old stdout.
  std::fflush(stdout);
  saved_stdout_ = ::dup(STDOUT_FILENO);
  ::dup2(fds[1], STDOUT_FILENO);
  ::close(fds[1]);
  read_fd_ = fds[0];
  ::fcntl(read_fd_, F_SETFL, ::fcntl(read_fd_, F_GETFL) | O_NONBLOCK);
#ifdef F_SETPIPE_SZ
  // Room for a chatty failing test: a full pipe would block the writer, which is us.
  ::fcntl(read_fd_, F_SETPIPE_SZ, 1 << 20);
#endif
}

StdoutCapture::~StdoutCapture() {
  if (saved_stdout_ < 0) return;
  restore();
  // Everything captured, test failure messages included, still reaches the log.
  for (const auto& l : lines_) std::printf("[stdout] %s\n", l.c_str());
  if (!pending_.empty()) std::printf("[stdout] %s\n", pending_.c_str());
  std::fflush(stdout);
}

void StdoutCapture::restore() {
  std::fflush(stdout);
  drain();
  ::dup2(saved_stdout_, STDOUT_FILENO);
  ::close(saved_stdout_);
  saved_stdout_ = -1;
  // The write end is closed now: what is left in the pipe is the rest.
  drain();
  ::close(read_fd_);
  read_fd_ = -1;
}

std::string StdoutCapture::finish() {
  if (saved_stdout_ >= 0) restore();
  std::string text;
  for (const auto& l : lines_) text += l + "\n";
  return text + pending_;
}

void StdoutCapture::drain() {
  if (read_fd_ < 0) return;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(read_fd_, buf, sizeof buf);
    if (n <= 0) break;
    pending_.append(buf, size_t(n));
  }
  for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
    lines_.push_back(pending_.substr(0, nl));
    pending_.erase(0, nl + 1);
  }
}

std::vector<std::string> StdoutCapture::lines() {
  if (read_fd_ >= 0) drain();
  return lines_;
}

bool StdoutCapture::wait_for_line(const std::function<bool(const std::string&)>& match,
                                  std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    drain();
    for (const auto& l : lines_) {
      if (match(l)) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{read_fd_, POLLIN, 0};
    ::poll(&p, 1, int(left.count()));
  }
}

bool StdoutCapture::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
  return wait_for_line([&](const std::string& l) { return l == text; }, timeout);
}

bool StdoutCapture::wait_for_prefix(const std::string& prefix, std::chrono::milliseconds timeout) {
  return wait_for_line([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout);
}

}  // namespace zk::test
