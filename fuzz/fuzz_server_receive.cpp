// The game server's whole receive path: datagrams from a few remote addresses
// go through the server's transport into its messages and the arena, which
// then ticks, simulates and sends its snapshots, as zarnok-server does.
//
// The input is a list of records, each [tag][length: 2 bytes][length bytes]:
//   tag % 8    0-3  a datagram from address[tag / 8 % 8] holding the bytes
//              4    the bytes as a message in an unreliable datagram
//              5    the bytes as a message in a reliable datagram whose
//                   acknowledgement header tells the truth (the newest
//                   sequence the server sent that address) or, with tag
//                   bit 6, claims a sequence of the length's value
//              6    a Join echoing the token the server announced to that
//                   address (features: the length), so that inputs count
//              7    time moves on by length % 64 ms and the server runs
//                   length / 64 % 8 + 1 ticks
// Messages are most of what the fuzzer writes: the seeds in
// fuzz/corpus/fuzz_server_receive hold a Connect, a Join and inputs, so whole
// sessions form from them.
//
// A crash, a sanitizer report or an abort from the arena is the finding;
// growth shows as libFuzzer's rss limit. The server must keep at most its
// arena's players and the transport a bounded number of connections.
#include <spdlog/spdlog.h>

#include <array>
#include <cstdlib>
#include <unordered_map>

#include "base/log.h"
#include "engine/app.h"
#include "input_reader.h"
#include "messages/messages.h"
#include "server/server_app.h"
#include "transport/transport.h"
#include "transport/wire.h"

namespace {

using namespace std::chrono_literals;

// What the server said to each address that the next records need: the
// newest reliable sequence it used and the token it announced.
struct Heard {
  uint16_t newest_sequence = 0;
  bool sent_reliable = false;
  uint64_t token = 0;
  uint16_t our_sequence = 0;  // this end's next reliable sequence to that address
};

class CapturingSocket final : public zk::DatagramSocket {
 public:
  explicit CapturingSocket(std::unordered_map<zk::SocketAddress, Heard>& heard) : heard_(heard) {}
  std::error_code send_to(std::span<const uint8_t> d, const zk::SocketAddress& to) override {
    const zk::wire::ParsedBase parsed = zk::wire::parse_base(d);
    if (parsed.error) std::abort();  // the server wrote something its own peers cannot read
    const auto& h = parsed.header;
    size_t at = zk::wire::base_size;
    if (h.type == zk::wire::PacketType::fragment || h.type == zk::wire::PacketType::heartbeat) return {};
    if (h.delivery == zk::Delivery::reliable) {
      if (d.size() < at + zk::wire::ack_size) std::abort();
      Heard& heard = heard_[to];
      heard.newest_sequence = zk::wire::read_u16(d.data() + at);
      heard.sent_reliable = true;
      at += zk::wire::ack_size;
    }
    if (h.ordering != zk::OrderingMode::none) at += zk::wire::stream_size;
    if (d.size() < at) std::abort();
    const auto m = zk::decode_server_message(d.subspan(at));
    if (!m) std::abort();  // every message the server sends decodes
    if (const auto* a = std::get_if<zk::Announce>(&*m.message)) heard_[to].token = a->token;
    return {};
  }
  zk::Received recv_from(std::span<uint8_t>) override { return {}; }
  zk::SocketAddress local_address() const override { return zk::SocketAddress::loopback_v4(33333); }

 private:
  std::unordered_map<zk::SocketAddress, Heard>& heard_;
};

// Eight remote ends: IPv4 on two hosts, two ports each, and IPv6.
zk::SocketAddress address(unsigned i) {
  if (i < 6) return zk::SocketAddress::ipv4({127, 0, 0, uint8_t(1 + i / 2)}, uint16_t(40000 + i % 2));
  std::array<uint8_t, 16> ip{};
  ip[15] = 1;
  return zk::SocketAddress::ipv6(ip, uint16_t(40000 + i % 2), 0, 0);
}

std::vector<uint8_t> datagram(bool reliable, const Heard& heard, std::optional<uint16_t> claimed_ack,
                              std::span<const uint8_t> message) {
  std::vector<uint8_t> d;
  zk::wire::put_base(d, {zk::wire::PacketType::normal, reliable ? zk::Delivery::reliable : zk::Delivery::unreliable,
                         zk::OrderingMode::none});
  if (reliable) {
    const uint16_t ack = claimed_ack.value_or(heard.sent_reliable ? heard.newest_sequence : uint16_t(65535));
    zk::wire::put_ack(d, {heard.our_sequence, ack, heard.sent_reliable ? 0xffffffffu : 0u});
  }
  d.insert(d.end(), message.begin(), message.end());
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zk::log::info("fuzzing the server's receive path");  // creates the logger, then silence it
  if (auto l = spdlog::get("zarnok")) l->set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zk::fuzz::InputReader in(data, size);
  std::unordered_map<zk::SocketAddress, Heard> heard;
  auto handles = zk::make_transport(std::make_unique<CapturingSocket>(heard), zk::server_transport_settings());
  zk::Transport& transport = *handles.transport;
  zk::App app;
  zk::assemble_server(app, zk::ServerSocket{std::move(handles.packets), std::move(handles.events), nullptr, 0},
                      zk::ServerOutput{[](const std::string&) {}});
  app.set_manual_delta(1.0 / zk::server_tick_hz);
  zk::Instant now = zk::Clock::now();
  auto tick = [&] {
    app.update();
    transport.poll(now, false);  // the server's sends, resends and keep-alives
  };
  tick();
  while (!in.empty()) {
    const uint8_t tag = in.byte();
    const uint16_t length = in.u16();
    const zk::SocketAddress from = address(tag / 8 % 8);
    Heard& h = heard[from];
    std::vector<uint8_t> d;
    switch (tag % 8) {
      case 4:
      case 5: {
        const auto bytes = in.bytes(length % 1500);
        const bool reliable = tag % 8 == 5;
        const std::optional<uint16_t> claimed = tag & 64 ? std::optional<uint16_t>(length) : std::nullopt;
        d = datagram(reliable, h, claimed, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        if (reliable) ++h.our_sequence;
        break;
      }
      case 6: {
        const auto join = zk::encode(zk::Join{h.token, zk::arena_protocol_version, length});
        d = datagram(true, h, std::nullopt, join);
        ++h.our_sequence;
        break;
      }
      case 7:
        now += std::chrono::milliseconds(length % 64);
        for (int i = 0; i < length / 64 % 8 + 1; ++i) tick();
        continue;
      default: {
        const auto bytes = in.bytes(length % 1500);
        d.assign(bytes.begin(), bytes.end());
        break;
      }
    }
    transport.receive_datagram(from, d, now);
  }
  tick();
  if (app.failed()) std::abort();  // nothing a peer sends may stop the arena
  // Eight addresses: every one of them may be a connection, no more.
  if (transport.connection_count() > 8) std::abort();
  return 0;
}
