// NetworkPacket -> transport packet, and transport packet -> ReceivedPacket.
#include <gtest/gtest.h>

#include "networking/network_packet.h"
#include "support/net/transport_harness.h"

namespace zk {
namespace {
using test::hex;

const SocketAddress server = SocketAddress::loopback_v4(33333);

// One row of the table below. The name becomes the suffix of the generated test's name, so gtest
// needs it unique and made of letters, digits and underscores.
struct ToPacketCase {
  const char* name;
  Delivery delivery;
  Ordering ordering;
};

class ToPacketTest : public testing::TestWithParam<ToPacketCase> {};

// Mode and stream are compared apart, so a stream that was lost, invented or renumbered on the way
// shows up even when the mode is right.
TEST_P(ToPacketTest, KeepsPayloadDestinationAndGuarantees) {
  const ToPacketCase& c = GetParam();
  NetworkPacket packet{hex("01 00 00 00"), {}, c.delivery, c.ordering};
  OutgoingPacket out = packet.to_packet(server);
  EXPECT_EQ(out.destination, server);
  EXPECT_EQ(out.payload, hex("01 00 00 00"));
  EXPECT_EQ(out.delivery, c.delivery);
  EXPECT_EQ(out.ordering.mode, c.ordering.mode);
  EXPECT_EQ(out.ordering.stream, c.ordering.stream);
}

// Unreliable delivery is paired with none and sequenced, reliable with all three modes; the pair
// left out, unreliable with ordered, has its own death test below. Stream 0 has a row because it
// must not be taken for an absent stream.
INSTANTIATE_TEST_SUITE_P(
    AllowedPairs, ToPacketTest,
    testing::Values(ToPacketCase{"unreliable_none", Delivery::unreliable, Ordering::none()},
                    ToPacketCase{"unreliable_sequenced_7", Delivery::unreliable, Ordering::sequenced(7)},
                    ToPacketCase{"unreliable_sequenced_nostream", Delivery::unreliable, Ordering::sequenced()},
                    ToPacketCase{"reliable_none", Delivery::reliable, Ordering::none()},
                    ToPacketCase{"reliable_sequenced_0", Delivery::reliable, Ordering::sequenced(0)},
                    ToPacketCase{"reliable_ordered_200", Delivery::reliable, Ordering::ordered(200)},
                    // An absent stream stays absent; the transport then picks 255.
                    ToPacketCase{"reliable_ordered_nostream", Delivery::reliable, Ordering::ordered()}),
    [](const testing::TestParamInfo<ToPacketCase>& param_info) { return std::string(param_info.param.name); });

// The packet is built outside EXPECT_DEATH: a NetworkPacket may hold the bad pair, and it is
// to_packet that ends the process with this message.
TEST(ToPacketDeathTest, UnreliableOrderedIsAProgrammingError) {
  NetworkPacket packet{hex("01 00 00 00"), {}, Delivery::unreliable, Ordering::ordered(3)};
  EXPECT_DEATH((void)packet.to_packet(server), "unreliable delivery cannot be ordered");
}

struct SenderCase {
  const char* name;
  std::optional<NetworkServer> connected;
  SocketAddress source;
  bool from_connected_server;
};

class FromPacketClientTest : public testing::TestWithParam<SenderCase> {};

// The payload is the same for each sender, so only the address comparison decides the result. A
// sender that does not match is kept, with its address, rather than refused.
TEST_P(FromPacketClientTest, NamesTheConnectedServerOnlyOnAnExactAddressMatch) {
  const SenderCase& c = GetParam();
  Packet packet{c.source, hex("01 00 00 00 00 00 00 00"), Delivery::reliable, {}};
  auto decoded = ReceivedPacket<ServerMessage>::from_packet_client(packet, c.connected);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.message->message, ServerMessage(SpawnEntity{EntityKind::Tank}));
  EXPECT_EQ(decoded.message->from_connected_server(), c.from_connected_server);
  if (!c.from_connected_server) {
    auto* other = std::get_if<ReceivedPacket<ServerMessage>::OtherAddress>(&decoded.message->sender);
    // ASSERT, not EXPECT: get_if gives null when sender holds another alternative, and the next
    // line dereferences it.
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->addr, c.source);
  }
}

const std::array<uint8_t, 16> v6_loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

INSTANTIATE_TEST_SUITE_P(
    Senders, FromPacketClientTest,
    testing::Values(SenderCase{"connected_same_address", NetworkServer(server), server, true},
                    SenderCase{"not_connected", std::nullopt, server, false},
                    SenderCase{"connected_other_port", NetworkServer(server), SocketAddress::loopback_v4(33334), false},
                    SenderCase{"connected_other_host", NetworkServer(server),
                               SocketAddress::ipv4({127, 0, 0, 2}, 33333), false},
                    SenderCase{"v6_same", NetworkServer(SocketAddress::ipv6(v6_loopback, 9, 0, 0)),
                               SocketAddress::ipv6(v6_loopback, 9, 0, 0), true},
                    SenderCase{"v6_other_scope", NetworkServer(SocketAddress::ipv6(v6_loopback, 9, 0, 0)),
                               SocketAddress::ipv6(v6_loopback, 9, 0, 2), false},
                    SenderCase{"v6_other_flowinfo", NetworkServer(SocketAddress::ipv6(v6_loopback, 9, 0, 0)),
                               SocketAddress::ipv6(v6_loopback, 9, 5, 0), false}),
    [](const testing::TestParamInfo<SenderCase>& param_info) { return std::string(param_info.param.name); });

TEST(FromPacketClientTest, AnUndecodablePayloadGivesTheDecodersError) {
  Packet packet{server, hex("09 00 00 00"), Delivery::reliable, {}};  // a tag no server message has
  auto decoded = ReceivedPacket<ServerMessage>::from_packet_client(packet, NetworkServer(server));
  EXPECT_FALSE(decoded);
  // The kind must be the decoder's own, not a general failure made up by from_packet_client.
  EXPECT_EQ(decoded.error.kind, DecodeError::Kind::invalid_value);
}

}  // namespace
}  // namespace zk
