/*
 * Covers the socket address value type: reading and printing host:port text, equality together
 * with hashing, and conversion to the system's sockaddr and back. Addresses that parse must print
 * exactly as they were written, which ties the two directions together.
 */
#include "transport/address.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace zk {
namespace {

TEST(SocketAddressTest, ParsesAndPrintsHostPort) {
  // Rejected texts include a port one past the 16-bit limit (65536), IPv6 without brackets, and a
  // host name, as only numeric hosts parse.
  struct Case {
    const char* text;
    const char* printed;  // nullptr: not an address
  } cases[] = {
      {"127.0.0.1:33333", "127.0.0.1:33333"},
      {"0.0.0.0:0", "0.0.0.0:0"},
      {"[::1]:8080", "[::1]:8080"},
      {"[2001:db8::5]:1", "[2001:db8::5]:1"},
      {"127.0.0.1", nullptr},
      {"127.0.0.1:65536", nullptr},
      {"127.0.0.1:", nullptr},
      {"127.0.0.1:12x", nullptr},
      {"::1:80", nullptr},
      {"[::1]80", nullptr},
      {"localhost:80", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = SocketAddress::parse(c.text);
    ASSERT_EQ(a.has_value(), c.printed != nullptr);
    if (a) {
      EXPECT_EQ(fmt::format("{}", *a), c.printed);
      // Width and alignment apply to the printed text as to any string.
      EXPECT_EQ(fmt::format("{:>24}|", *a), fmt::format("{:>24}|", std::string(c.printed)));
    }
  }
  // A NUL inside the host is not an address, whatever follows it.
  using namespace std::string_view_literals;
  // The sv suffix keeps the length past the NUL; a plain C string would end there and only test a
  // missing port.
  EXPECT_FALSE(SocketAddress::parse("127.0.0.1\0junk:80"sv));
  EXPECT_FALSE(SocketAddress::parse("[::1\0x]:80"sv));
}

TEST(SocketAddressTest, EqualityCoversFamilyPortFlowAndScope) {
  std::array<uint8_t, 16> loop6{};
  loop6[15] = 1;
  const SocketAddress base = SocketAddress::ipv6(loop6, 9);
  // The IPv6 entries each change one value of base: the port, then flow, then scope.
  const SocketAddress different[] = {
      SocketAddress::ipv6(loop6, 10), SocketAddress::ipv6(loop6, 9, 1, 0), SocketAddress::ipv6(loop6, 9, 0, 2),
      SocketAddress::ipv4({0, 0, 0, 1}, 9),  // same low bytes, other family
  };
  std::unordered_set<SocketAddress> set{base};
  for (const auto& d : different) {
    EXPECT_NE(d, base) << d;
    EXPECT_FALSE(set.count(d)) << d;
  }
  // An equal address built separately must be found, so equal values must hash alike.
  EXPECT_TRUE(set.count(SocketAddress::ipv6(loop6, 9)));
}

TEST(SocketAddressTest, SockaddrRoundTrip) {
  std::array<uint8_t, 16> ip{0x20, 0x01, 0x0d, 0xb8};
  // Nonzero 5 and 3 make a dropped flow or scope field show up as a mismatch.
  for (const SocketAddress& a : {SocketAddress::loopback_v4(33333), SocketAddress::ipv6(ip, 7, 5, 3)}) {
    sockaddr_storage ss{};
    socklen_t len = a.to_sockaddr(ss);
    auto back = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&ss), len);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, a);
  }
}

}  // namespace
}  // namespace zk
