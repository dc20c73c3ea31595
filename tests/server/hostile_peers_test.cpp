// zarnok-server as attackers and crowds meet it, on loopback: strangers who
// never echo a token, forged acknowledgements, thousands of addresses, and a
// joined player who sends garbage while others play.
#include "bots/bots.h"
#include "messages/messages.h"
#include "server/server_process.h"
#include "stranger_probe/stranger_probe.h"
#include "support/app/sanitized.h"
#include "transport/transport.h"
#include "transport/udp_socket.h"
#include "transport/wire.h"

#include <gtest/gtest.h>

#include <future>
#include <random>
#include <thread>

namespace zk {
namespace {

using namespace std::chrono_literals;
using test::sanitized;

using Server = test::ServerProcess;

// Before its token comes back an address gets at most three times the bytes it
// sent, headers counted, whatever it claims and however long it keeps the
// connection alive; a plain Connect still gets the fixed reply, and one padded
// to 1,200 bytes the announcement too.
TEST(HostilePeers, NoStrangerGetsMoreThanThreeTimesWhatItSent) {
  Server server;
  struct Case {
    ProbeKind kind;
    std::chrono::milliseconds listen;
    size_t least_back;  // datagrams it must still get
    bool announced;
  };
  const Case cases[] = {
      {ProbeKind::plain, 2s, 2, false},       // ConnectAck and SpawnEntity: 94 of 111 bytes
      {ProbeKind::reliable, 2s, 2, false},    // the same, as a client of the four messages sends it
      {ProbeKind::padded, 2s, 3, true},       // room for the announcement
      {ProbeKind::forged_ack, 3s, 1, false},  // claims sequence 32766, never sent
      {ProbeKind::plain_kept, 7s, 2, false}, {ProbeKind::forged_ack_kept, 7s, 1, false},
  };
  std::vector<std::future<std::optional<ProbeResult>>> running;
  for (const Case& c : cases)
    running.push_back(std::async(std::launch::async, [&, c] { return probe(server.address, c.kind, c.listen); }));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const auto r = running[i].get();
    SCOPED_TRACE(std::string(name_of(c.kind)));
    ASSERT_TRUE(r);
    EXPECT_LE(r->bytes_back, 3 * r->bytes_in) << r->datagrams_back << " datagrams back";
    EXPECT_GE(r->datagrams_back, c.least_back);
    EXPECT_EQ(r->announced, c.announced);
  }
}

// Thousands of strangers, one Connect each from its own address: the server
// keeps a small record for each and forgets them, and players join and play
// all the while.
TEST(HostilePeers, ThousandsOfStrangersCostLittleAndPlayersStillJoin) {
  Server server;
  std::this_thread::sleep_for(300ms);
  const auto before = memory_of(server.process.pid());
  ASSERT_TRUE(before);
  BotOptions options{server.address, 2, 4.0, 3};
  auto bots = std::async(std::launch::async, [&] { return run_bots(options); });
  const size_t strangers = sanitized ? 1000 : 5000;
  EXPECT_EQ(send_strangers(server.address, strangers, 1s), strangers);
  std::this_thread::sleep_for(500ms);
  const auto during = memory_of(server.process.pid());
  for (const BotReport& r : bots.get()) {
    SCOPED_TRACE(to_string(r));
    EXPECT_TRUE(r.stayed);
    EXPECT_GE(r.snapshots, 60u) << "4 s at 30 a second, with room for a slow start";
  }
  ASSERT_TRUE(during);
  // The sanitizers' allocator keeps freed memory in quarantine: only the
  // plain build's figure means anything.
  if (!sanitized) {
    EXPECT_LT(during->peak, before->resident + (16u << 20))
        << "peak " << during->peak << " bytes, from " << before->resident;
  }
  // Once the strangers have timed out, a new one is answered as the first were.
  std::this_thread::sleep_for(2500ms);
  const auto again = probe(server.address, ProbeKind::padded, 500ms);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->announced);
}

// A player who joined as a client does and then sends garbage of every kind
// (random bytes, broken headers, forged acknowledgements, messages cut short
// or unknown): the server keeps the arena running for everyone else.
TEST(HostilePeers, AJoinedPlayerSendingGarbageHarmsNoOne) {
  Server server;
  BotOptions options{server.address, 2, 5.0, 9};
  auto bots = std::async(std::launch::async, [&] { return run_bots(options); });

  std::error_code ec;
  auto socket = UdpSocket::bind(SocketAddress::loopback_v4(0), ec);
  ASSERT_TRUE(socket) << ec.message();
  UdpSocket& raw = *socket;
  auto send = [&](std::vector<uint8_t> d) { raw.send_to(d, server.address); };
  std::vector<uint8_t> buffer(2048);
  uint16_t sequence = 0, server_sequence = 65535;
  std::optional<uint64_t> token;
  size_t snapshots = 0;
  auto reliable = [&](std::vector<uint8_t> message, std::optional<uint16_t> ack = std::nullopt) {
    std::vector<uint8_t> d;
    wire::put_base(d, {wire::PacketType::normal, Delivery::reliable, OrderingMode::none});
    wire::put_ack(d, {sequence++, ack.value_or(server_sequence), 0});
    d.insert(d.end(), message.begin(), message.end());
    return d;
  };
  auto drain = [&] {
    for (Received got = raw.recv_from(buffer); got.status == Received::Status::datagram; got = raw.recv_from(buffer)) {
      const std::span<const uint8_t> d(buffer.data(), got.size);
      const auto base = wire::parse_base(d);
      if (base.error || base.header.type != wire::PacketType::normal) continue;
      size_t at = wire::base_size;
      if (base.header.delivery == Delivery::reliable) {
        server_sequence = wire::read_u16(d.data() + at);
        at += wire::ack_size;
      }
      if (base.header.ordering != OrderingMode::none) at += wire::stream_size;
      const auto m = d.size() >= at ? decode_server_message(d.subspan(at)) : decltype(decode_server_message(d)){};
      if (!m) continue;
      if (const auto* a = std::get_if<Announce>(&*m.message)) token = a->token;
      if (std::holds_alternative<Snapshot>(*m.message)) ++snapshots;
    }
  };
  // Join as a client does: a padded Connect, then the token back.
  for (int i = 0; i < 20 && !token; ++i) {
    auto connect = reliable(encode(ClientMessage::Connect));
    connect.resize(1200, 0);
    send(connect);
    std::this_thread::sleep_for(100ms);
    drain();
  }
  ASSERT_TRUE(token) << "no announcement";
  for (int i = 0; i < 20 && snapshots == 0; ++i) {
    send(reliable(encode(ClientPacket(Join{*token, arena_protocol_version}))));
    std::this_thread::sleep_for(100ms);
    drain();
  }
  ASSERT_GT(snapshots, 0u) << "not joined";

  std::mt19937 rng(17);
  auto random_bytes = [&](size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
  };
  const Instant end = Clock::now() + 3s;
  size_t sent = 0;
  while (Clock::now() < end) {
    switch (sent++ % 8) {
      case 0: send(random_bytes(rng() % 1500)); break;
      case 1: {  // a valid base header over random rest
        auto d = random_bytes(rng() % 64);
        wire::put_base(d, {wire::PacketType(rng() % 3), Delivery(rng() % 2), OrderingMode(rng() % 3)});
        std::rotate(d.begin(), d.end() - wire::base_size, d.end());
        send(d);
        break;
      }
      case 2: send(reliable(random_bytes(rng() % 32), uint16_t(rng()))); break;  // a forged acknowledgement
      case 3: send(reliable({3, 0, 0, 0, 1, 0})); break;                         // Inputs cut short
      case 4: send(reliable({uint8_t(4 + rng() % 250), 0, 0, 0})); break;        // a tag nobody knows
      case 5: {  // inputs that claim many frames and carry few, for a tick far ahead
        std::vector<uint8_t> d{3, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff};
        const auto frames = random_bytes(11 * 3);
        d.insert(d.end(), frames.begin(), frames.end());
        std::vector<uint8_t> u;
        wire::put_base(u, {wire::PacketType::normal, Delivery::unreliable, OrderingMode::none});
        u.insert(u.end(), d.begin(), d.end());
        send(u);
        break;
      }
      case 6: {  // a fragment claiming to be one of many
        std::vector<uint8_t> d;
        wire::put_base(d, {wire::PacketType::fragment, Delivery::reliable, OrderingMode(rng() % 3)});
        wire::put_fragment(d, {uint16_t(rng()), uint8_t(rng()), uint8_t(rng())});
        const auto rest = random_bytes(rng() % 200);
        d.insert(d.end(), rest.begin(), rest.end());
        send(d);
        break;
      }
      default: send(reliable(encode(ClientPacket(Join{rng(), uint16_t(rng())})))); break;  // forged joins
    }
    if (sent % 16 == 0) {
      std::this_thread::sleep_for(1ms);
      drain();
    }
  }
  for (const BotReport& r : bots.get()) {
    SCOPED_TRACE(to_string(r));
    EXPECT_TRUE(r.stayed);
    EXPECT_GE(r.snapshots, 75u) << "5 s at 30 a second, with room for a slow start";
    EXPECT_EQ(r.mismatched, 0u);
  }
  // Still serving: a new stranger is answered.
  const auto after = probe(server.address, ProbeKind::padded, 500ms);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->announced);
  EXPECT_GT(sent, 1000u);
}

}  // namespace
}  // namespace zk
