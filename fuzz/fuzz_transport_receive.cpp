// The transport's receive path on any bytes from any address. The input is a
// script of operations so that datagrams meet connections in every state:
//
//   op % 4 == 0   a datagram from address[a] of the next n bytes
//   op % 4 == 1   the game sends a reliable packet of n bytes to address[a]
//   op % 4 == 2   time moves on by n ms and the transport polls
//   op % 4 == 3   the game sends an unreliable sequenced packet to address[a]
//
// Each op is [op][a][n] followed by its bytes. Memory growth shows up as
// libFuzzer's rss limit; a crash or sanitizer report as usual.
#include <spdlog/spdlog.h>

#include <cstdlib>

#include "engine/log.h"
#include "networking/transport/transport.h"

namespace {

class NullSocket final : public zk::DatagramSocket {
 public:
  std::error_code send_to(std::span<const uint8_t>, const zk::SocketAddress&) override { return {}; }
  zk::Received recv_from(std::span<uint8_t>) override { return {}; }
  zk::SocketAddress local_address() const override { return zk::SocketAddress::loopback_v4(1); }
};

zk::SocketAddress address(uint8_t a) {
  if (a & 0x80) {
    std::array<uint8_t, 16> ip{};
    ip[15] = 1;
    return zk::SocketAddress::ipv6(ip, uint16_t(a), 0, a & 1);
  }
  return zk::SocketAddress::ipv4({127, 0, 0, uint8_t(1 + (a & 3))}, uint16_t(1000 + a));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zk::log::info("fuzzing the transport receive path");  // creates the logger, then silence it
  if (auto l = spdlog::get("zarnok")) l->set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto handles = zk::make_transport(std::make_unique<NullSocket>(), zk::TransportSettings{});
  zk::Transport& t = *handles.transport;
  zk::Instant now{};
  size_t sent_to = 0;
  for (size_t i = 0; i + 3 <= size;) {
    const uint8_t op = data[i], a = data[i + 1];
    size_t n = data[i + 2];
    i += 3;
    switch (op % 4) {
      case 0: {
        n = std::min(n, size - i);
        t.receive_datagram(address(a), std::span<const uint8_t>(data + i, n), now);
        i += n;
        break;
      }
      case 1:
        // Large (fragmented or refused) payloads only now and then: they dominate the cost.
        t.send({address(a), std::vector<uint8_t>(op & 0x40 ? n * 70 : n, 0x5a), zk::Delivery::reliable,
                zk::Ordering{zk::OrderingMode(op / 4 % 3), uint8_t(op)}},
               now);
        ++sent_to;
        break;
      case 2:
        now += std::chrono::milliseconds(n * 16);
        t.poll(now);
        break;
      case 3:
        t.send({address(a), std::vector<uint8_t>(n), zk::Delivery::unreliable, zk::Ordering::sequenced(a)}, now);
        ++sent_to;
        break;
    }
    while (handles.events.try_recv()) {
    }
  }
  // Incoming datagrams alone may keep at most the unestablished limit.
  if (t.connection_count() > t.settings().max_unestablished + sent_to) std::abort();
  return 0;
}
