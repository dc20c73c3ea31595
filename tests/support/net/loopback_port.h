// A UDP socket this test holds on 127.0.0.1, at a port the system picks: binding
// that port again fails, and what is sent to it can be waited for.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace zk::e2e {

class LoopbackUdpPort {
 public:
  LoopbackUdpPort() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~LoopbackUdpPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackUdpPort(const LoopbackUdpPort&) = delete;
  LoopbackUdpPort& operator=(const LoopbackUdpPort&) = delete;

  // 0 when no port could be had.
  uint16_t port() const { return port_; }
  bool datagram_within(std::chrono::milliseconds limit) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, int(limit.count())) == 1;
  }

 private:
  int fd_;
  uint16_t port_ = 0;
};

}  // namespace zk::e2e
