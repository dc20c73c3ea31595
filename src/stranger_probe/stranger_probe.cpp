#include "stranger_probe/stranger_probe.h"

#include "messages/messages.h"
#include "transport/udp_socket.h"
#include "transport/wire.h"

#include <fstream>
#include <thread>

namespace zk {
namespace {

using namespace std::chrono_literals;

constexpr auto keep_alive_interval = 1500ms;
constexpr size_t padded_datagram = 1200;

std::vector<uint8_t> heartbeat_datagram() {
  std::vector<uint8_t> d;
  wire::put_base(d, {wire::PacketType::heartbeat, Delivery::unreliable, OrderingMode::none});
  return d;
}

bool kept(ProbeKind kind) { return kind == ProbeKind::plain_kept || kind == ProbeKind::forged_ack_kept; }

// Reads what has come back, counting it; true when an Announce was among it.
void drain(UdpSocket& socket, const SocketAddress& server, ProbeResult& r) {
  std::vector<uint8_t> buffer(2048);
  for (;;) {
    const Received got = socket.recv_from(buffer);
    if (got.status != Received::Status::datagram) return;
    ++r.datagrams_back;
    r.bytes_back += wire_bytes(got.size, server);
    const std::span<const uint8_t> d(buffer.data(), got.size);
    const wire::ParsedBase base = wire::parse_base(d);
    if (base.error || base.header.type != wire::PacketType::normal) continue;
    size_t at = wire::base_size;
    if (base.header.delivery == Delivery::reliable) at += wire::ack_size;
    if (base.header.ordering != OrderingMode::none) at += wire::stream_size;
    if (d.size() < at) continue;
    const auto m = decode_server_message(d.subspan(at));
    if (m && std::holds_alternative<Announce>(*m.message)) r.announced = true;
  }
}

}  // namespace

std::string_view name_of(ProbeKind kind) {
  switch (kind) {
    case ProbeKind::plain: return "plain Connect (unreliable)";
    case ProbeKind::reliable: return "reliable Connect";
    case ProbeKind::padded: return "Connect padded to 1200 bytes";
    case ProbeKind::forged_ack: return "Connect with a forged acknowledgement";
    case ProbeKind::plain_kept: return "plain Connect with keep-alives";
    case ProbeKind::forged_ack_kept: return "forged acknowledgement with keep-alives";
  }
  return "?";
}

std::vector<uint8_t> probe_datagram(ProbeKind kind) {
  const std::vector<uint8_t> connect = encode(ClientMessage::Connect);
  std::vector<uint8_t> d;
  const bool reliable = kind != ProbeKind::plain && kind != ProbeKind::plain_kept;
  wire::put_base(d,
                 {wire::PacketType::normal, reliable ? Delivery::reliable : Delivery::unreliable, OrderingMode::none});
  const bool forged = kind == ProbeKind::forged_ack || kind == ProbeKind::forged_ack_kept;
  // A fresh peer acknowledges 65535 with no bits: it has heard nothing yet.
  if (reliable) wire::put_ack(d, {0, forged ? uint16_t(32766) : uint16_t(65535), forged ? 0xffffffffu : 0u});
  d.insert(d.end(), connect.begin(), connect.end());
  if (kind == ProbeKind::padded) d.resize(padded_datagram, 0);
  return d;
}

size_t wire_bytes(size_t payload, const SocketAddress& peer) {
  const bool v6 = peer.is_ipv6() && !peer.is_v4_mapped();
  return payload + (v6 ? 40 : 20) + 8;
}

std::optional<ProbeResult> probe(const SocketAddress& server, ProbeKind kind, std::chrono::milliseconds listen,
                                 const SocketAddress& from) {
  std::error_code ec;
  auto socket = UdpSocket::bind(from, ec);
  if (!socket) return std::nullopt;
  ProbeResult r;
  r.kind = kind;
  auto send = [&](const std::vector<uint8_t>& d) {
    if (socket->send_to(d, server)) return;
    ++r.datagrams_in;
    r.bytes_in += wire_bytes(d.size(), server);
  };
  send(probe_datagram(kind));
  const auto start = Clock::now();
  auto next_keep_alive = start + keep_alive_interval;
  while (Clock::now() - start < listen) {
    drain(*socket, server, r);
    if (kept(kind) && Clock::now() >= next_keep_alive) {
      send(heartbeat_datagram());
      next_keep_alive += keep_alive_interval;
    }
    std::this_thread::sleep_for(1ms);
  }
  drain(*socket, server, r);
  return r;
}

size_t send_strangers(const SocketAddress& server, size_t count, std::chrono::milliseconds over) {
  const std::vector<uint8_t> connect = probe_datagram(ProbeKind::reliable);
  const auto start = Clock::now();
  size_t sent = 0;
  for (size_t i = 0; i < count; ++i) {
    const auto due = start + over * double(i) / double(count);
    if (Clock::now() < due) std::this_thread::sleep_until(due);
    std::error_code ec;
    auto socket = UdpSocket::bind(SocketAddress::ipv4({127, 0, 0, uint8_t(2 + i % 253)}, 0), ec);
    if (!socket) continue;
    if (!socket->send_to(connect, server)) ++sent;
  }
  return sent;
}

std::optional<Memory> memory_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  if (!status) return std::nullopt;
  Memory m;
  bool found = false;
  for (std::string line; std::getline(status, line);) {
    auto kib = [&](const char* key, size_t& out) {
      if (line.rfind(key, 0) != 0) return;
      out = size_t(std::stoull(line.substr(std::string(key).size()))) * 1024;
      found = true;
    };
    kib("VmRSS:", m.resident);
    kib("VmHWM:", m.peak);
  }
  if (!found) return std::nullopt;
  return m;
}

}  // namespace zk
