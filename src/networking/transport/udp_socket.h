// The real non-blocking UDP socket (IPv4 or IPv6, by the bound address).
#pragma once

#include <memory>
#include <system_error>

#include "networking/transport/socket.h"

namespace zk {

class UdpSocket final : public DatagramSocket {
 public:
  // Binds to `address` (port 0: the system picks one); null and `error` set on failure.
  static std::unique_ptr<UdpSocket> bind(const SocketAddress& address, std::error_code& error);

  ~UdpSocket() override;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  std::error_code send_to(std::span<const uint8_t> datagram, const SocketAddress& to) override;
  Received recv_from(std::span<uint8_t> buffer) override;
  SocketAddress local_address() const override { return local_; }
  int fd() const { return fd_; }

 private:
  UdpSocket(int fd, SocketAddress local) : fd_(fd), local_(local) {}
  int fd_;
  SocketAddress local_;
};

}  // namespace zk
