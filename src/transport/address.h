// A socket address (IPv4 or IPv6 address and port) as a plain value type.
//
//   SocketAddress::parse("127.0.0.1:33333"), parse("[::1]:33333")
//   SocketAddress::ipv4({127,0,0,1}, port), ipv6(bytes, port, flowinfo, scope)
//   from_sockaddr / to_sockaddr   the bridge to the socket API
//   to_string()                   host:port, IPv6 in brackets
//   canonical()                   an IPv4-mapped IPv6 address (::ffff:a.b.c.d) as plain IPv4
//
// Equality covers family, address and port, and for IPv6 also flow
// information and scope, so one remote endpoint is one connection.
#pragma once

#include <fmt/core.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

class SocketAddress {
 public:
  enum class Family : uint8_t { v4, v6 };

  SocketAddress() = default;  // 0.0.0.0:0

  static SocketAddress ipv4(std::array<uint8_t, 4> ip, uint16_t port);
  static SocketAddress ipv6(const std::array<uint8_t, 16>& ip, uint16_t port, uint32_t flowinfo = 0,
                            uint32_t scope_id = 0);
  static SocketAddress loopback_v4(uint16_t port) { return ipv4({127, 0, 0, 1}, port); }
  static SocketAddress unspecified_v6(uint16_t port) { return ipv6({}, port); }
  static std::optional<SocketAddress> parse(std::string_view text);
  static std::optional<SocketAddress> from_sockaddr(const sockaddr* sa, socklen_t len);

  // Fills `out` and returns the length the socket API wants.
  socklen_t to_sockaddr(sockaddr_storage& out) const;

  Family family() const { return family_; }
  bool is_ipv6() const { return family_ == Family::v6; }
  uint16_t port() const { return port_; }
  bool is_unspecified() const;
  bool is_v4_mapped() const;
  // A dual-stack socket sees IPv4 peers as ::ffff:a.b.c.d; one peer must be one
  // key and print the way the player typed it, so mapped addresses become IPv4.
  SocketAddress canonical() const;
  // The other way, for a dual-stack socket: IPv4 as ::ffff:a.b.c.d; IPv6 as it is.
  SocketAddress v4_mapped() const;
  std::string to_string() const;
  size_t hash() const;

  bool operator==(const SocketAddress&) const = default;

 private:
  Family family_ = Family::v4;
  std::array<uint8_t, 16> ip_{};  // IPv4 uses the first 4 bytes
  uint16_t port_ = 0;
  uint32_t flowinfo_ = 0;
  uint32_t scope_id_ = 0;
};

// For test failure messages and streams: the same host:port text.
std::ostream& operator<<(std::ostream& os, const SocketAddress& a);

}  // namespace zk

// <optional> declares std::hash.
template <>
struct std::hash<zk::SocketAddress> {
  size_t operator()(const zk::SocketAddress& a) const noexcept { return a.hash(); }
};

template <>
struct fmt::formatter<zk::SocketAddress> : fmt::formatter<fmt::string_view> {
  // Out of line: the text is to_string()'s, padded by the usual specs.
  fmt::format_context::iterator format(const zk::SocketAddress& a, fmt::format_context& ctx) const;
};
