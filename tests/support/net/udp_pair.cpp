/*
 * Builds a transport on a loopback socket whose sends pass through a DroppingSocket, and numbers
 * payloads so that a test can tell which messages arrived.
 */
#include "support/net/udp_pair.h"

#include <gtest/gtest.h>

namespace zk::test {

Endpoint make_endpoint(DroppingSocket** dropper, uint32_t drop_period) {
  std::error_code ec;
  auto socket = UdpSocket::bind(SocketAddress::loopback_v4(0), ec);
  EXPECT_TRUE(socket) << ec.message();
  if (!socket) return {};
  Endpoint e;
  e.address = socket->local_address();
  auto wrapped = std::make_unique<DroppingSocket>(std::move(socket), drop_period);
  // Borrowed pointer: ownership of the wrapper moves on in the next line.
  if (dropper) *dropper = wrapped.get();
  TransportHandles handles = make_transport(std::move(wrapped));
  e.transport = std::move(handles.transport);
  e.packets = std::move(handles.packets);
  e.events = std::move(handles.events);
  return e;
}

std::vector<uint8_t> numbered(uint8_t marker, uint32_t n) {
  return {marker, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
}

int64_t number_of(const std::vector<uint8_t>& payload, uint8_t marker) {
  if (payload.size() != 5 || payload[0] != marker) return -1;
  // Widened before shifting, so a top byte of 0x80 or more stays positive and cannot be mistaken
  // for -1.
  return int64_t(payload[1]) | int64_t(payload[2]) << 8 | int64_t(payload[3]) << 16 | int64_t(payload[4]) << 24;
}

}  // namespace zk::test
