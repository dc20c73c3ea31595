// The transport's receive path on any datagrams from a few remote addresses,
// interleaved with the game's own sends and with time passing, so that long
// sequences of datagrams meet connections in every state.
//
// The input is a settings byte, then a list of records, each
// [tag][length: 2 bytes][length bytes]:
//   tag % 8    0-3  a datagram from address[tag / 8 % 8] holding the bytes
//              4    the game validates that address (a stranger becomes a connection)
//              5    the game sends a reliable packet to that address, of
//                   length % 256 bytes, or with length bit 15 set of length %
//                   4096 (fragmented or refused), on stream length / 256 % 128
//              6    time moves on by length / 4 ms and the transport polls
//              7    the game sends an unreliable sequenced packet
//   tag / 64   the ordering mode of a reliable send (0 none, 1 sequenced, 2 ordered)
// Datagrams are most of the records: receiving is what is fuzzed here.
// Lengths beyond the rest of the input are cut to it. fuzz/transport.dict
// holds the wire headers, so whole datagrams are formed and combined.
//
// Settings byte odd: the protocol's own settings. Even: every limit small
// (64-byte fragments, 16 packets in flight, a 32-index ordered window), so
// fragmenting, refusing and dropping are reached by short inputs and one
// input stays cheap; the game's sends, not the receive path, dominated.
//
// Memory growth shows up as libFuzzer's rss limit; a crash or sanitizer report
// as usual. The connection count is checked against the stranger table's size.
#include <spdlog/spdlog.h>

#include <cstdlib>

#include "base/log.h"
#include "input_reader.h"
#include "transport/transport.h"

namespace {

class NullSocket final : public zk::DatagramSocket {
 public:
  std::error_code send_to(std::span<const uint8_t>, const zk::SocketAddress&) override { return {}; }
  zk::Received recv_from(std::span<uint8_t>) override { return {}; }
  zk::SocketAddress local_address() const override { return zk::SocketAddress::loopback_v4(1); }
};

// Eight remote ends: IPv4 on two hosts, IPv6 with and without a scope, so
// that same-address-other-port and scope distinctions are both exercised.
zk::SocketAddress address(unsigned i) {
  if (i < 4) return zk::SocketAddress::ipv4({127, 0, 0, uint8_t(1 + i / 2)}, uint16_t(40000 + i % 2));
  std::array<uint8_t, 16> ip{};
  ip[15] = 1;
  return zk::SocketAddress::ipv6(ip, uint16_t(40000 + i % 2), 0, i / 6);
}

// A small stranger table either way, so that eight addresses reach it.
zk::TransportSettings settings(bool protocol_defaults) {
  zk::TransportSettings s;
  s.max_strangers = 3;
  s.heartbeat_interval = std::chrono::milliseconds(500);
  if (protocol_defaults) return s;
  s.fragment_size = 64;
  s.max_fragments = 8;
  s.receive_buffer_size = 600;
  s.max_packets_in_flight = 16;
  s.ordered_window = 32;
  // Room for one fragment window (about 26 KB) and a little more, so that the
  // limits are reached within a short input.
  s.connection_buffer_bytes = 48u << 10;
  s.unestablished_buffer_bytes = 32u << 10;
  s.total_buffer_bytes = 64u << 10;
  s.reliable_window = 4;
  s.max_datagrams_per_poll = 8;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zk::log::info("fuzzing the transport receive path");  // creates the logger, then silence it
  if (auto l = spdlog::get("zarnok")) l->set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zk::fuzz::InputReader in(data, size);
  const uint8_t flags = in.byte();
  zk::TransportSettings s = settings(flags & 1);
  s.accept_unknown_peers = !(flags & 2);  // the client's way: strangers are dropped
  auto handles = zk::make_transport(std::make_unique<NullSocket>(), s);
  zk::Transport& t = *handles.transport;
  zk::Instant now{};
  size_t sends = 0;
  while (!in.empty()) {
    const uint8_t tag = in.byte();
    const uint16_t length = in.u16();
    const zk::SocketAddress to = address(tag / 8 % 8);
    const auto mode = zk::OrderingMode(tag / 64 % 3);
    const auto stream = uint8_t(length / 256 % 128);
    switch (tag % 8) {
      case 5: {
        const size_t n = length & 0x8000 ? length % 4096 : length % 256;
        t.send({to, std::vector<uint8_t>(n, 0x5a), zk::Delivery::reliable, zk::Ordering{mode, stream}}, now);
        ++sends;
        break;
      }
      case 4:
        t.send(zk::OutgoingPacket::validated(to), now);  // the game's word: a stranger becomes a connection
        ++sends;
        break;
      case 6:
        now += std::chrono::microseconds(length * 250);
        t.poll(now);
        break;
      case 7:
        t.send({to, std::vector<uint8_t>(length % 256), zk::Delivery::unreliable, zk::Ordering::sequenced(stream)},
               now);
        ++sends;
        break;
      default: {
        auto bytes = in.bytes(length);
        t.receive_datagram(to, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), now);
        break;
      }
    }
    while (handles.events.try_recv()) {
    }
  }
  // Incoming datagrams alone may keep at most the stranger table, and
  // none at all where strangers are not accepted.
  if (t.stranger_count() > t.settings().max_strangers) std::abort();
  if (t.connection_count() > t.settings().max_strangers + sends) std::abort();
  if (!t.settings().accept_unknown_peers && t.connection_count() > sends) std::abort();
  if (t.buffered_bytes() > t.settings().total_buffer_bytes) std::abort();
  return 0;
}
