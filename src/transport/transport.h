// The datagram transport: connections, reliability, streams and fragments
// over a DatagramSocket, driven by poll(now) from one thread.
//
//   make_transport(socket, settings)  the transport and the game's channel ends
//   poll(now)        one cycle: receive, send queued packets, resend, drop
//   poll(now, false) the same cycle without the read, for a thread that knows
//                    its socket has nothing waiting (woken by a handover)
//   receive_datagram / send / update_connections / drop_connections
//                    the cycle's steps, for callers that drive the core directly
//   connection(addr) a read-only look at one connection or stranger (diagnostics, tests)
//   connection_stats round-trip time, resends and traffic of one or every connection
//   stranger_count   addresses heard from and not validated, each a small record
//   counters         what the transport refused to believe or to send
//
// An address the transport heard from first is a stranger until the game
// validates it (OutgoingPacket::validated): a fixed record, sent at most three
// times what it sent (stranger_table.h). A full connection is made by the
// game's validation, or, in a transport that does not take strangers (a
// client), by the first packet the game sends.
//
// Every time check is made against the `now` handed in, so tests run it on a
// manual clock. Events leave through the channel in the order they arise.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/channel.h"
#include "transport/connection.h"
#include "transport/log_limiter.h"
#include "transport/packet.h"
#include "transport/settings.h"
#include "transport/socket.h"
#include "transport/stranger_table.h"

namespace zk {

struct ConnectionInfo {
  bool established = false;
  size_t in_flight = 0;  // reliable packets sent and not acknowledged
  size_t queued = 0;     // reliable packets waiting for room in the window
  Instant last_heard{};
  Instant last_sent{};
  uint16_t local_sequence = 0;
  uint16_t newest_acked = 0;
  uint16_t newest_received = 0;
  size_t buffered_bytes = 0;  // charged for out-of-order and partly reassembled packets
  bool validated = true;      // false: a stranger's record
};

// Since the transport started, over every connection and stranger.
struct TransportCounters {
  uint64_t forged_acks = 0;           // acknowledgement headers naming packets never sent, ignored
  uint64_t over_budget = 0;           // datagrams to strangers not sent: beyond three times what they sent
  uint64_t unknown_destination = 0;   // packets for an address never heard from, not validated (not sent)
  uint64_t refused_for_stranger = 0;  // packets a stranger cannot take: on a stream, or fragmented
  uint64_t strangers_evicted = 0;     // records dropped to make room for a newer stranger
};

struct PeerStats {
  SocketAddress remote;
  ConnectionStats stats;
};

class Transport {
 public:
  Transport(std::unique_ptr<DatagramSocket> socket, TransportSettings settings, Receiver<OutgoingPacket> outgoing,
            Sender<TransportEvent> events);

  // Returns true when the receive step stopped at its budget with datagrams
  // still waiting, so that the caller can run the next cycle without sleeping.
  // `receive` false skips the read, which would only find the socket empty.
  bool poll(Instant now, bool receive = true);

  void receive_datagram(const SocketAddress& from, std::span<const uint8_t> datagram, Instant now);
  void send(const OutgoingPacket& packet, Instant now);
  void update_connections(Instant now);
  void drop_connections(Instant now);

  std::optional<ConnectionInfo> connection(const SocketAddress& remote) const;
  std::optional<ConnectionStats> connection_stats(const SocketAddress& remote) const;
  // Every connection's figures into `out` (cleared first; its capacity is reused).
  void connection_stats(std::vector<PeerStats>& out) const;
  // Every address known: full connections and strangers' records.
  size_t connection_count() const { return connections_.size() + strangers_.size(); }
  size_t stranger_count() const { return strangers_.size(); }
  const StrangerTable& strangers() const { return strangers_; }
  const TransportCounters& counters() const { return counters_; }
  // Bytes charged for out-of-order and partly reassembled packets, all connections.
  size_t buffered_bytes() const { return buffered_bytes_; }
  const TransportSettings& settings() const { return settings_; }
  DatagramSocket& socket() { return *socket_; }

 private:
  struct Outcome {
    enum class Kind { ok, rejected, ignored };
    Kind kind = Kind::ok;
    const char* error = nullptr;
  };

  // One received datagram's surroundings, handed to each step that processes it.
  struct Incoming {
    const SocketAddress& source;
    Instant now;  // its arrival, for round-trip samples
    Connection& connection;
  };

  // A reliable packet to put on the wire, first sent or resent.
  struct ReliableSend {
    wire::PacketType type = wire::PacketType::normal;
    std::span<const uint8_t> payload;
    Ordering ordering;
    std::optional<uint16_t> stream_index;  // a resend keeps the index it was first sent with
    const char* purpose = "user packet";   // what a refusal's log line calls it
    bool resend = false;

    static ReliableSend user(std::span<const uint8_t> payload, const Ordering& ordering) {
      return {wire::PacketType::normal, payload, ordering, std::nullopt, "user packet", false};
    }
    static ReliableSend again(const SentPacket& lost) {
      return {lost.type, lost.payload, lost.ordering, lost.stream_index, "dropped packets", true};
    }
  };

  // Receiving (transport_receive.cpp).
  bool receive_from_socket(Instant now);
  Outcome process(const Incoming& in, std::span<const uint8_t> d);
  Outcome process_unreliable(const Incoming& in, std::span<const uint8_t> d, OrderingMode ordering);
  Outcome process_reliable(const Incoming& in, std::span<const uint8_t> d, OrderingMode ordering);
  Outcome process_fragment(const Incoming& in, std::span<const uint8_t> d, const wire::BaseHeader& base);
  void apply_sequencing(const Incoming& in, Delivery delivery, wire::StreamHeader sh, std::span<const uint8_t> payload);
  Outcome apply_ordering(const Incoming& in, wire::StreamHeader sh, std::span<const uint8_t> payload);
  void process_peer_ack(const Incoming& in, const wire::AckHeader& ack);
  bool can_buffer(const Connection& c, size_t cost) const;
  void charge(Connection& c, size_t old_cost, size_t new_cost);
  size_t fragment_cost(const Connection& c) const;
  void log_rejected(const SocketAddress& from, const char* error, Instant now);
  void deliver(const SocketAddress& source, std::span<const uint8_t> payload, Delivery delivery, Ordering ordering);
  Connection* find_connection(const SocketAddress& from);
  void receive_from_connection(Connection& c, const SocketAddress& from, std::span<const uint8_t> datagram,
                               Instant now);
  void emit_delivered(const SocketAddress& from);

  // Strangers (strangers.cpp).
  void receive_from_stranger(StrangerRecord& s, std::span<const uint8_t> datagram, Instant now);
  Outcome process_stranger(StrangerRecord& s, std::span<const uint8_t> d);
  void send_to_stranger(StrangerRecord& s, const OutgoingPacket& packet, Instant now);
  bool send_stranger_datagram(StrangerRecord& s, Instant now);
  void validate(const SocketAddress& to, Instant now);
  void update_strangers(Instant now);
  void drop_strangers(Instant now);
  void forget_stranger(const StrangerRecord& s);

  // Sending (transport.cpp).
  Connection& connection_for_send(const SocketAddress& to, Instant now);
  void send_reliable(Connection& c, const ReliableSend& packet, Instant now);
  bool send_fragments(Connection& c, const ReliableSend& packet, const wire::AckHeader& ack);
  void send_datagram(Connection& c);
  void send_queued(Connection& c, Instant now);
  void resend_lost(Connection& c, Instant now);
  void emit(TransportEvent event);

  std::unique_ptr<DatagramSocket> socket_;
  TransportSettings settings_;
  Receiver<OutgoingPacket> outgoing_;
  Sender<TransportEvent> events_;
  std::unordered_map<SocketAddress, Connection> connections_;
  StrangerTable strangers_;
  TransportCounters counters_;
  // The connection the last datagram came from: a client hears almost only
  // its server, so most datagrams skip the hash lookup. Node addresses stay
  // valid across rehashing; dropping a connection clears it.
  Connection* last_found_ = nullptr;

  // Reused between datagrams so that a warm transport does not allocate for them.
  std::vector<uint8_t> recv_buffer_;
  std::vector<uint8_t> out_datagram_;
  std::vector<uint8_t> reassembled_;
  std::vector<SentPacket> lost_;
  std::vector<Packet> delivered_;
  size_t buffered_bytes_ = 0;
  LogLimiter rejected_log_;
};

struct TransportHandles {
  std::unique_ptr<Transport> transport;
  Sender<OutgoingPacket> packets;   // game side: queue outgoing packets
  Receiver<TransportEvent> events;  // game side: drain transport events
};

TransportHandles make_transport(std::unique_ptr<DatagramSocket> socket, TransportSettings settings = {});

}  // namespace zk
