// Hostile inputs for the receive path, and the home of any input a fuzzer
// ever crashes on (none so far). Each is fed from many addresses in a row and
// must be processed without a crash and without keeping state beyond bounds.
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/log_capture.h"
#include "support/net/transport_harness.h"

namespace zk {
namespace {
using namespace test;

TEST(FuzzRegressionsTest, HostileDatagramsAreHandledWithinBounds) {
  const char* inputs[] = {
      "54",
      "54 09 01 01 00 00 00 00 00",                             // fragment 0 without its ack header
      "54 09 01 01 00 ff ff 0f 10 ff",                          // last index of 16
      "54 09 01 01 00 00 01 00 ff ff ff 00 00 00 00 00 00 aa",  // count 255
      "54 09 01 01 02 00 02 00 01 00 02 ff ff 00 00 00 00",     // single-fragment packet
      "54 09 00 01 02 00 00 ff ff ff ff ff ff 7f ff 00 aa",     // ordered index half the range ahead
      "54 09 00 01 01 ff ff 80 00 ff ff ff ff 80 00 01",        // sequenced, far indexes
      "54 09 00 00 01 ff ff ff",                                // unreliable sequenced, no payload
  };
  log::Capture quiet;
  TransportSettings s;
  s.max_strangers = 50;
  Harness h(s);
  std::vector<uint8_t> buf(2048);
  for (const char* text : inputs) {
    SCOPED_TRACE(text);
    auto d = hex(text);
    for (uint16_t port = 1; port <= 60; ++port)
      h.transport->receive_datagram(SocketAddress::ipv4({127, 0, 0, 2}, port), d, h.now);
    h.transport->receive_datagram(h.peer_address, d, h.now);
    EXPECT_LE(h.transport->connection_count(), 50u);  // strangers all, in a table of 50
    EXPECT_EQ(h.transport->buffered_bytes(), 0u) << "a stranger holds nothing";
  }
  EXPECT_EQ(h.transport->stranger_count(), 50u);
  h.events();
}

}  // namespace
}  // namespace zk
