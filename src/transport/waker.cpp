#include "transport/waker.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>

#if defined(__linux__)
#include <sys/eventfd.h>
#endif

namespace zk {

Waker::Waker() {
#if defined(__linux__)
  read_fd_ = write_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
#else
  int fds[2];
  if (::pipe(fds) == 0) {
    for (int fd : fds) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    read_fd_ = fds[0];
    write_fd_ = fds[1];
  }
#endif
}

Waker::~Waker() {
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0 && write_fd_ != read_fd_) ::close(write_fd_);
}

void Waker::wake() {
  // A full counter or pipe already means "woken": the result does not matter.
  const uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(write_fd_, &one, write_fd_ == read_fd_ ? sizeof one : 1);
}

void Waker::drain() {
  uint64_t buf[8];
  while (::read(read_fd_, buf, sizeof buf) > 0) {
  }
}

bool wait_readable_or_woken(int socket_fd, Waker& waker, std::chrono::milliseconds limit) {
  pollfd fds[2] = {{socket_fd, POLLIN, 0}, {waker.fd(), POLLIN, 0}};
  const int ready = ::poll(fds, 2, int(limit.count()));
  if (ready < 0) return true;  // interrupted: nothing is known, so look
  if (fds[1].revents & POLLIN) waker.drain();
  // An error or hang-up on the socket is read too, so that it gets reported.
  return fds[0].revents != 0;
}

}  // namespace zk
