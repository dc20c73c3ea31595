// The real non-blocking UDP socket (IPv4 or IPv6, by the bound address).
//
// Bound to the IPv6 unspecified address ([::]), the socket is dual-stack: it
// reaches IPv4 peers too, through IPv4-mapped addresses that never leave this
// class (IPv4 peers come and go as plain IPv4 addresses).
#pragma once

#include <memory>
#include <system_error>

#include "transport/socket.h"

namespace zk {

class UdpSocket final : public DatagramSocket {
 public:
  // Binds to `address` (port 0: the system picks one); null and `error` set on failure.
  static std::unique_ptr<UdpSocket> bind(const SocketAddress& address, std::error_code& error);
  // Every local address, IPv4 and IPv6: dual-stack [::]:port, or 0.0.0.0:port
  // where the system has no IPv6.
  static std::unique_ptr<UdpSocket> bind_any(uint16_t port, std::error_code& error);

  ~UdpSocket() override;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  std::error_code send_to(std::span<const uint8_t> datagram, const SocketAddress& to) override;
  Received recv_from(std::span<uint8_t> buffer) override;
  SocketAddress local_address() const override { return local_; }
  int fd() const { return fd_; }
  bool dual_stack() const { return dual_stack_; }

 private:
  UdpSocket(int fd, SocketAddress local, bool dual_stack) : fd_(fd), local_(local), dual_stack_(dual_stack) {}
  int fd_;
  SocketAddress local_;
  bool dual_stack_;
};

}  // namespace zk
