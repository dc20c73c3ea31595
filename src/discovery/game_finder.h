// The client's half of the server-information query: asks the local networks
// which games run there and collects the answers, without a thread of its own.
//
//   auto finder = GameFinder::make();          // checks a UDP socket can be opened
//   finder->start(Clock::now());               // queries out; the list starts empty
//   finder->poll(Clock::now());                // each frame: answers in
//   finder->games()                            // one entry per server, with its ping
//
// Queries go to every IPv4 interface's broadcast address, to the IPv6
// link-local all-nodes group (ff02::1) on every multicast interface, and to
// this machine's loopback addresses, at each port asked, from two sockets
// opened for the search and closed once it ends. Answers count only while the
// search runs, only with this search's nonce, and at most
// `max_found_games` servers are kept, so a network full of answers cannot
// grow the client.
#pragma once

#include "base/result.h"
#include "discovery/server_info.h"
#include "transport/address.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zk {

inline constexpr size_t max_found_games = 64;

struct FoundGame {
  SocketAddress address;  // where it answered: the address to connect to
  ServerInfo info;
  std::chrono::milliseconds ping{0};  // from the query to its first answer
};

struct FinderOptions {
  std::vector<uint16_t> ports{default_game_port};
  bool ipv4_broadcast = true;
  bool ipv6_multicast = true;
  bool loopback = true;
  std::chrono::milliseconds duration{1500};  // how long answers are taken
};

class GameFinder {
 public:
  using Clock = std::chrono::steady_clock;

  // Fails only when neither family can open a socket (tried once, here).
  static Result<GameFinder> make(FinderOptions options = {});
  ~GameFinder();
  GameFinder(GameFinder&& other) noexcept;
  GameFinder& operator=(GameFinder&& other) noexcept;
  GameFinder(const GameFinder&) = delete;
  GameFinder& operator=(const GameFinder&) = delete;

  // Opens the sockets, sends a new search's queries, forgets the last search's games.
  void start(Clock::time_point now);
  // Takes the answers waiting; once the search is over, closes the sockets.
  void poll(Clock::time_point now);
  bool searching(Clock::time_point now) const { return started_ && now < until_; }
  bool started() const { return started_; }

  // Best address first per server: IPv4, then IPv6, then IPv6 link-local.
  const std::vector<FoundGame>& games() const { return games_; }
  // Where the last search sent its queries, and the errors sending them met.
  const std::vector<SocketAddress>& targets() const { return targets_; }
  const std::vector<std::string>& send_errors() const { return send_errors_; }

 private:
  GameFinder(int v4, int v6, FinderOptions options) : v4_(v4), v6_(v6), options_(std::move(options)) {}
  void take_answers(int fd, Clock::time_point now);
  void add(const SocketAddress& from, const InfoAnswer& answer, Clock::time_point now);
  void close_sockets();

  int v4_ = -1, v6_ = -1;
  FinderOptions options_;
  bool started_ = false;
  uint32_t nonce_ = 0;
  Clock::time_point sent_{}, until_{};
  std::vector<FoundGame> games_;
  std::vector<SocketAddress> targets_;
  std::vector<std::string> send_errors_;
};

}  // namespace zk
