// The server's half of the server-information query: a socket wrapper that
// sits between the UDP socket and the transport on the socket thread.
//
//   auto board = std::make_shared<ServerInfoBoard>(ServerInfoBoard::Fixed{...});
//   auto socket = std::make_unique<InfoResponderSocket>(std::move(udp), board);
//   make_transport(std::move(socket), settings);
//
// A datagram that starts with the query's magic is answered here (or dropped)
// and never reaches the transport; every other datagram passes through
// unchanged. The responder keeps nothing per asker: an answer is never longer
// than its query, and all askers together get at most `answers_per_second`.
#pragma once

#include "discovery/server_info.h"
#include "transport/socket.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace zk {

// What the server tells askers: fixed at start, but for the players, which
// the arena's tick updates and the socket thread reads.
class ServerInfoBoard {
 public:
  explicit ServerInfoBoard(ServerInfo fixed) : fixed_(std::move(fixed)) {}
  void set_players(uint8_t players) { players_.store(players, std::memory_order_relaxed); }
  ServerInfo current() const {
    ServerInfo i = fixed_;
    i.players = players_.load(std::memory_order_relaxed);
    return i;
  }

 private:
  const ServerInfo fixed_;
  std::atomic<uint8_t> players_{0};
};

class InfoResponderSocket final : public DatagramSocket {
 public:
  struct Counts {
    uint64_t answered = 0;
    uint64_t too_short = 0;    // queries shorter than their answer
    uint64_t over_budget = 0;  // queries past the answers a second
    uint64_t malformed = 0;    // the magic, then not our format
  };

  InfoResponderSocket(std::unique_ptr<DatagramSocket> inner, std::shared_ptr<const ServerInfoBoard> board,
                      double answers_per_second = 200.0);

  std::error_code send_to(std::span<const uint8_t> datagram, const SocketAddress& to) override {
    return inner_->send_to(datagram, to);
  }
  // The next datagram that is not a query; queries met on the way are handled.
  Received recv_from(std::span<uint8_t> buffer) override;
  SocketAddress local_address() const override { return inner_->local_address(); }

  const Counts& counts() const { return counts_; }

 private:
  void handle_query(std::span<const uint8_t> query, const SocketAddress& from);
  bool take_budget();

  std::unique_ptr<DatagramSocket> inner_;
  std::shared_ptr<const ServerInfoBoard> board_;
  double rate_;
  double tokens_;
  std::chrono::steady_clock::time_point refilled_;
  Counts counts_;
};

}  // namespace zk
