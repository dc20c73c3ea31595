/*
 * Opens a non-blocking UDP socket and moves single datagrams through it, turning system errors
 * into error codes. A socket comes only from the bind functions, which close the descriptor on
 * every failure after opening it, so an object that exists owns a bound one until its destructor.
 * The dual-stack choice made at binding decides the address form used for sending, while received
 * addresses are made canonical so that a peer has one form above this class.
 */
#include "transport/udp_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zk {
namespace {
// Call it before close, which may overwrite errno.
std::error_code last_error() { return {errno, std::system_category()}; }
}  // namespace

std::unique_ptr<UdpSocket> UdpSocket::bind(const SocketAddress& address, std::error_code& error) {
  int domain = address.is_ipv6() ? AF_INET6 : AF_INET;
  int fd = ::socket(domain, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = last_error();
    return nullptr;
  }
  // The IPv6 unspecified address means every address of both families.
  const bool dual_stack = address.is_ipv6() && address.is_unspecified();
  // Must precede the bind call: the option cannot change once the socket is bound, and its default
  // is a system setting.
  if (dual_stack) {
    int off = 0;
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
      error = last_error();
      ::close(fd);
      return nullptr;
    }
  }
  sockaddr_storage ss{};
  socklen_t len = address.to_sockaddr(ss);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    error = last_error();
    ::close(fd);
    return nullptr;
  }
  // Asks for the address actually bound, since port 0 becomes a real port only now.
  sockaddr_storage bound{};
  socklen_t bound_len = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_len) != 0) {
    error = last_error();
    ::close(fd);
    return nullptr;
  }
  auto local = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&bound), bound_len);
  error.clear();
  return std::unique_ptr<UdpSocket>(new UdpSocket(fd, local.value_or(address), dual_stack));
}

std::unique_ptr<UdpSocket> UdpSocket::bind_any(uint16_t port, std::error_code& error) {
  auto socket = bind(SocketAddress::unspecified_v6(port), error);
  // Only a missing IPv6 family leads to the IPv4 attempt; a port already in use, for example, is
  // returned as the failure.
  if (socket || error != std::errc::address_family_not_supported) return socket;
  return bind(SocketAddress::ipv4({0, 0, 0, 0}, port), error);
}

UdpSocket::~UdpSocket() { ::close(fd_); }

std::error_code UdpSocket::send_to(std::span<const uint8_t> datagram, const SocketAddress& to_address) {
  SocketAddress to = to_address.canonical();
  // An IPv6 socket does not take an IPv4 socket address, so the mapped form is needed here.
  if (dual_stack_) to = to.v4_mapped();
  sockaddr_storage ss{};
  socklen_t len = to.to_sockaddr(ss);
  ssize_t n;
  do {
    n = ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&ss), len);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return last_error();
  return {};
}

Received UdpSocket::recv_from(std::span<uint8_t> buffer) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ssize_t n;
  do {
    n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&ss), &len);
  } while (n < 0 && errno == EINTR);
  Received r;
  if (n < 0) {
    // An empty queue is no error: r goes back with its initial status.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return r;
    r.status = Received::Status::error;
    r.error = last_error();
    return r;
  }
  auto from = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&ss), len);
  if (!from) {  // not an IP peer: cannot be answered, so it is not a datagram for us
    r.status = Received::Status::error;
    r.error = std::make_error_code(std::errc::address_family_not_supported);
    return r;
  }
  r.status = Received::Status::datagram;
  r.size = size_t(n);
  r.from = from->canonical();
  return r;
}

}  // namespace zk
