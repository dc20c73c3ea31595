/*
 * Puts one transport opposite a raw UDP peer on loopback, with time moved by hand. The constructor
 * gives the first socket to the transport and binds the second as the peer; peer_sends and send
 * each end in one poll, after which peer_receives and events show the outcome. The free functions
 * build datagrams from hex and turn events into text for comparison.
 */
#include "support/net/transport_harness.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cctype>

namespace zk::test {

// Whitespace is skipped even between the two digits of a byte; any other character must be a hex
// digit, and digits must come in pairs.
std::vector<uint8_t> hex(std::string_view text) {
  std::vector<uint8_t> out;
  int nibble = -1;
  for (char ch : text) {
    if (std::isspace(static_cast<unsigned char>(ch))) continue;
    int v = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : std::tolower(ch) - 'a' + 10;
    if (nibble < 0) {
      nibble = v;
    } else {
      // For "54", nibble holds 5 and v is 4, so 5 << 4 | 4 gives 0x54.
      out.push_back(uint8_t(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

std::string to_hex(std::span<const uint8_t> bytes) {
  std::string s;
  for (uint8_t b : bytes) {
    if (!s.empty()) s += ' ';
    s += fmt::format("{:02x}", b);
  }
  return s;
}

std::string describe(const TransportEvent& e) {
  switch (e.kind) {
    case TransportEvent::Kind::connect: return "connect";
    case TransportEvent::Kind::timeout: return "timeout";
    case TransportEvent::Kind::disconnect: return "disconnect";
    case TransportEvent::Kind::packet: break;
  }
  return e.packet.payload.empty() ? "packet" : "packet " + to_hex(e.packet.payload);
}

std::unique_ptr<UdpSocket> bind_loopback() {
  std::error_code ec;
  auto s = UdpSocket::bind(SocketAddress::loopback_v4(0), ec);
  EXPECT_TRUE(s) << ec.message();
  return s;
}

bool wait_readable(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, int(timeout.count())) == 1;
}

Harness::Harness(TransportSettings settings) : now(Instant{} + std::chrono::hours(1)) {
  auto sock = bind_loopback();
  // The pointer and the address are taken before the move, which leaves sock empty.
  socket = sock.get();
  address = sock->local_address();
  auto handles = make_transport(std::move(sock), settings);
  transport = std::move(handles.transport);
  packets = std::move(handles.packets);
  event_rx = std::move(handles.events);
  peer = bind_loopback();
  peer_address = peer->local_address();
}

void Harness::peer_sends(const std::vector<uint8_t>& datagram) {
  // send_to returns an error code, so false means success.
  ASSERT_FALSE(peer->send_to(datagram, address));
  // Without this wait the poll could run before the datagram has arrived.
  ASSERT_TRUE(wait_readable(socket->fd(), 1000ms));
  poll();
}

std::vector<uint8_t> Harness::peer_receives() {
  if (!wait_readable(peer->fd(), 1000ms)) return {};
  // 65536 bytes exceed the largest UDP payload, so no datagram is cut short.
  std::vector<uint8_t> buf(65536);
  Received r = peer->recv_from(buf);
  if (r.status != Received::Status::datagram) return {};
  buf.resize(r.size);
  return buf;
}

bool Harness::peer_has_nothing() { return !wait_readable(peer->fd(), 20ms); }

void Harness::send(std::vector<uint8_t> payload, Delivery delivery, Ordering ordering) {
  // Queued ahead of the payload, in the same channel.
  if (transport->settings().accept_unknown_peers && !transport->connection(peer_address))
    packets.send(OutgoingPacket::validated(peer_address));
  packets.send({peer_address, std::move(payload), delivery, ordering});
  poll();
}

void Harness::validate() {
  packets.send(OutgoingPacket::validated(peer_address));
  poll();
}

// Drains the channel, so a second call returns only newer events; event_texts uses them up too.
std::vector<TransportEvent> Harness::events() {
  std::vector<TransportEvent> out;
  while (auto e = event_rx.try_recv()) out.push_back(std::move(*e.value));
  return out;
}

std::vector<std::string> Harness::event_texts() {
  std::vector<std::string> out;
  for (const auto& e : events()) out.push_back(describe(e));
  return out;
}

std::vector<uint8_t> reliable(uint16_t seq, uint16_t ack, uint32_t bits, std::string_view rest_hex, uint8_t ordering) {
  std::vector<uint8_t> d{0x54, 0x09, 0x00, 0x01, ordering};
  wire::put_ack(d, {seq, ack, bits});
  auto rest = hex(rest_hex);
  d.insert(d.end(), rest.begin(), rest.end());
  return d;
}

}  // namespace zk::test
