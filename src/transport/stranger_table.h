// What the transport keeps for an address it has heard from but the game has
// not validated yet (no token echoed): a small fixed record, in a bounded
// table, least recently heard dropped first.
//
//   StrangerRecord   address, times, the bytes that make the send budget, the
//                    received window for the ack header, the local sequence
//   StrangerTable    the records by address, in the order they were last heard
//
// A record holds no buffer, no resend ring and no stream state, so a flood of
// strangers costs at most the table's size in records and nothing that grows:
// reliable packets to a stranger go once and are not remembered (the client
// repeats Connect and Join until answered), and what needs buffering (an
// ordered stream, fragments) waits for validation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>

#include "transport/address.h"
#include "transport/received_window.h"
#include "transport/settings.h"

namespace zk {

// Until validated, an address is sent at most this many times the bytes it sent
// us, IP and UDP headers counted, over everything: a forged source cannot make
// us a reflector that multiplies its traffic.
inline constexpr uint64_t unvalidated_send_factor = 3;

// The IP and UDP headers around one datagram: what it costs on the wire beyond
// its bytes. A dual-stack socket sees IPv4 peers as mapped addresses; they
// travel as IPv4.
inline size_t ip_udp_header_size(const SocketAddress& a) { return a.is_ipv6() && !a.is_v4_mapped() ? 48 : 28; }

struct StrangerRecord {
  SocketAddress remote;
  Instant last_heard{};
  Instant last_sent{};
  // Datagrams and their bytes (without IP and UDP headers) each way: the
  // budget, and the figures a connection made from the record starts with.
  uint64_t bytes_received = 0;
  uint64_t bytes_sent = 0;
  uint32_t datagrams_received = 0;
  uint32_t datagrams_sent = 0;
  ReceivedWindow received;
  uint16_t local_sequence = 0;
  uint16_t newest_acked = 65535;
  bool sequence_wrapped = false;  // every sequence number has been sent once
  bool acked_any = false;
  bool has_sent = false;
  bool has_received = false;

  bool established() const { return has_sent && has_received; }
  // Bytes on the wire, headers counted, each way.
  uint64_t wire_received() const { return bytes_received + datagrams_received * ip_udp_header_size(remote); }
  uint64_t wire_sent() const { return bytes_sent + datagrams_sent * ip_udp_header_size(remote); }
  // Whether a datagram of `size` bytes still fits the budget.
  bool fits(size_t size) const {
    return wire_sent() + size + ip_udp_header_size(remote) <= unvalidated_send_factor * wire_received();
  }
};

class StrangerTable {
  using List = std::list<StrangerRecord>;

 public:
  explicit StrangerTable(size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

  size_t size() const { return index_.size(); }
  size_t capacity() const { return capacity_; }
  // The hash table's buckets, to see that it gives memory back after a flood.
  size_t bucket_count() const { return index_.bucket_count(); }
  // What one record costs: the record in its list node and its index entry
  // (key, iterator and node pointer; the bucket array comes on top).
  static constexpr size_t bytes_per_record() {
    return sizeof(StrangerRecord) + 2 * sizeof(void*) + sizeof(SocketAddress) + sizeof(List::iterator) +
           2 * sizeof(void*);
  }

  StrangerRecord* find(const SocketAddress& a);
  const StrangerRecord* find(const SocketAddress& a) const;
  // The record of `a`, moved to the most recently heard end (null when unknown).
  StrangerRecord* heard(const SocketAddress& a);
  // A new record for `a` (not in the table), most recently heard; when the
  // table is full the least recently heard record is moved to `evicted` first.
  StrangerRecord& add(const SocketAddress& a, std::optional<StrangerRecord>& evicted);
  // Removes the record of `a` and returns it.
  std::optional<StrangerRecord> take(const SocketAddress& a);
  // The least recently heard record (null when empty), and its removal.
  const StrangerRecord* oldest() const { return order_.empty() ? nullptr : &order_.front(); }
  StrangerRecord take_oldest();

  List::iterator begin() { return order_.begin(); }
  List::iterator end() { return order_.end(); }
  List::const_iterator begin() const { return order_.begin(); }
  List::const_iterator end() const { return order_.end(); }

 private:
  void erase(List::iterator it);

  size_t capacity_;
  List order_;  // least recently heard first
  std::unordered_map<SocketAddress, List::iterator> index_;
};

}  // namespace zk
