/*
 * Holds an IPv4 or IPv6 address with its port and converts it to and from text and the system's
 * sockaddr structures. Port and flow info are kept in host byte order and swapped only at the
 * sockaddr boundary, while the address bytes stay in network order throughout. IPv4 can also be
 * expressed as IPv4-mapped IPv6, and canonical and v4_mapped convert between the two forms. The
 * hash and text forms support use as a map key and in logs.
 */
#include "transport/address.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <ostream>

namespace zk {

// An IPv4 address occupies the first four bytes of ip_, and the family tells the other methods how
// many to read.
SocketAddress SocketAddress::ipv4(std::array<uint8_t, 4> ip, uint16_t port) {
  SocketAddress a;
  a.family_ = Family::v4;
  std::memcpy(a.ip_.data(), ip.data(), 4);
  a.port_ = port;
  return a;
}

SocketAddress SocketAddress::ipv6(const std::array<uint8_t, 16>& ip, uint16_t port, uint32_t flowinfo,
                                  uint32_t scope_id) {
  SocketAddress a;
  a.family_ = Family::v6;
  a.ip_ = ip;
  a.port_ = port;
  a.flowinfo_ = flowinfo;
  a.scope_id_ = scope_id;
  return a;
}

// Accepts a dotted IPv4 address or a bracketed IPv6 address, each followed by a colon and a port.
// Host names fail, as inet_pton does no lookup.
std::optional<SocketAddress> SocketAddress::parse(std::string_view text) {
  std::string_view host;
  std::string_view port_text;
  bool v6 = false;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    // A colon must directly follow the bracket. The size test comes first so that the index stays
    // in range.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
    v6 = true;
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // bare IPv6 needs brackets
  }
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // Parsing has to consume the whole text, so "80x" fails, as do an empty port and 65536. Port 0
  // is accepted.
  if (ec != std::errc{} || end != port_text.data() + port_text.size() || port_text.empty() || port > 65535)
    return std::nullopt;

  // inet_pton stops at a NUL, so "127.0.0.1\0junk" would pass as 127.0.0.1.
  if (host.find('\0') != std::string_view::npos) return std::nullopt;
  std::string host_z(host);  // inet_pton wants a terminated string
  if (v6) {
    std::array<uint8_t, 16> ip{};
    if (inet_pton(AF_INET6, host_z.c_str(), ip.data()) != 1) return std::nullopt;
    return ipv6(ip, uint16_t(port));
  }
  std::array<uint8_t, 4> ip{};
  if (inet_pton(AF_INET, host_z.c_str(), ip.data()) != 1) return std::nullopt;
  return ipv4(ip, uint16_t(port));
}

std::optional<SocketAddress> SocketAddress::from_sockaddr(const sockaddr* sa, socklen_t len) {
  // The length is checked before the copy so that a truncated structure isn't read past its end.
  // Copying into a local also avoids alignment and aliasing trouble.
  if (sa->sa_family == AF_INET && len >= socklen_t(sizeof(sockaddr_in))) {
    sockaddr_in in{};
    std::memcpy(&in, sa, sizeof in);
    std::array<uint8_t, 4> ip{};
    std::memcpy(ip.data(), &in.sin_addr, 4);
    return ipv4(ip, ntohs(in.sin_port));
  }
  if (sa->sa_family == AF_INET6 && len >= socklen_t(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, sa, sizeof in6);
    std::array<uint8_t, 16> ip{};
    std::memcpy(ip.data(), &in6.sin6_addr, 16);
    // The scope id is copied without a byte swap, here and in to_sockaddr.
    return ipv6(ip, ntohs(in6.sin6_port), ntohl(in6.sin6_flowinfo), in6.sin6_scope_id);
  }
  return std::nullopt;
}

socklen_t SocketAddress::to_sockaddr(sockaddr_storage& out) const {
  // Clears the whole storage, so the bytes past the smaller IPv4 structure are zero. The returned
  // length is that of the family's structure, not of the storage.
  std::memset(&out, 0, sizeof out);
  if (family_ == Family::v4) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port_);
    std::memcpy(&in.sin_addr, ip_.data(), 4);
    std::memcpy(&out, &in, sizeof in);
    return sizeof in;
  }
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(port_);
  in6.sin6_flowinfo = htonl(flowinfo_);
  in6.sin6_scope_id = scope_id_;
  std::memcpy(&in6.sin6_addr, ip_.data(), 16);
  std::memcpy(&out, &in6, sizeof in6);
  return sizeof in6;
}

bool SocketAddress::is_unspecified() const {
  // Only the bytes that the family uses are tested; the port plays no part.
  const size_t n = family_ == Family::v4 ? 4 : 16;
  for (size_t i = 0; i < n; ++i)
    if (ip_[i] != 0) return false;
  return true;
}

// The mapped form is ten zero bytes, two 0xff bytes, then the four IPv4 bytes.
bool SocketAddress::is_v4_mapped() const {
  if (family_ != Family::v6) return false;
  for (size_t i = 0; i < 10; ++i)
    if (ip_[i] != 0) return false;
  return ip_[10] == 0xff && ip_[11] == 0xff;
}

// Gives an IPv4 peer one identity even when an IPv6 socket reports it in mapped form. Flow info
// and scope id are dropped; other addresses come back unchanged.
SocketAddress SocketAddress::canonical() const {
  if (!is_v4_mapped()) return *this;
  return ipv4({ip_[12], ip_[13], ip_[14], ip_[15]}, port_);
}

// The reverse of canonical, for handing an IPv4 address to an IPv6 socket. An address that is
// already IPv6 is returned as it is.
SocketAddress SocketAddress::v4_mapped() const {
  if (family_ == Family::v6) return *this;
  std::array<uint8_t, 16> ip{};
  ip[10] = ip[11] = 0xff;
  std::memcpy(ip.data() + 12, ip_.data(), 4);
  return ipv6(ip, port_);
}

std::string SocketAddress::to_string() const {
  // INET6_ADDRSTRLEN covers the longest text of either family with its terminator. Flow info and
  // scope id are not printed, so addresses that differ only there look the same.
  char buf[INET6_ADDRSTRLEN] = {};
  if (family_ == Family::v4) {
    inet_ntop(AF_INET, ip_.data(), buf, sizeof buf);
    return fmt::format("{}:{}", buf, port_);
  }
  inet_ntop(AF_INET6, ip_.data(), buf, sizeof buf);
  return fmt::format("[{}]:{}", buf, port_);
}

size_t SocketAddress::hash() const {
  // Every received datagram pays for one of these, so the fields that take
  // part in equality are mixed a word at a time rather than a byte at a time.
  // Each step is a bijection of the running value, so two addresses that
  // differ in one field alone never share a full-width hash.
  auto mix = [](uint64_t x) {
    // A shift-xor and a multiplication by an odd constant can both be undone modulo 2^64, which
    // makes the whole step a bijection.
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
  };
  uint64_t lo = 0, hi = 0;
  std::memcpy(&lo, ip_.data(), 8);
  std::memcpy(&hi, ip_.data() + 8, 8);
  uint64_t h = mix(lo);
  h = mix(h ^ hi);
  // The fields are packed without overlap: port in bits 0 to 15, family from 16, flow info in 24
  // to 55. The 32-bit scope id no longer fits and gets its own round.
  h = mix(h ^ (uint64_t(port_) | uint64_t(family_) << 16 | uint64_t(flowinfo_) << 24));
  return size_t(mix(h ^ scope_id_));
}

std::ostream& operator<<(std::ostream& os, const SocketAddress& a) { return os << a.to_string(); }

}  // namespace zk

fmt::format_context::iterator fmt::formatter<zk::SocketAddress>::format(const zk::SocketAddress& a,
                                                                        fmt::format_context& ctx) const {
  // Formats the finished text as a string, so width and alignment apply to address and port
  // together.
  return fmt::formatter<fmt::string_view>::format(a.to_string(), ctx);
}
