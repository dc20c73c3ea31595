// Wakes a thread that waits for its socket: the socket thread sleeps until a
// datagram arrives or the game hands it packets, whichever comes first, so a
// packet leaves as soon as it is handed over rather than on the next tick.
//
//   Waker w;               // an eventfd (a pipe where there is none)
//   w.wake();              // any thread; never blocks
//   bool readable = wait_readable_or_woken(socket_fd, w, 1ms);   // the socket thread
#pragma once

#include <chrono>

namespace zk {

class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  void wake();
  // Clears pending wake-ups; the waiting thread calls it after waking.
  void drain();
  int fd() const { return read_fd_; }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// Waits until `socket_fd` is readable, `waker` was woken, or `limit` passed.
// Returns false only when the socket is known to have nothing to read, so a
// wake-up by the game alone costs no read that would find nothing.
bool wait_readable_or_woken(int socket_fd, Waker& waker, std::chrono::milliseconds limit);

}  // namespace zk
