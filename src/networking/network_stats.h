// The connection's figures for the game: what the socket thread measures,
// published a few times a second, and the short histories the overlay plots.
//
//   TransportSnapshot     every connection's ConnectionStats at one instant (socket thread -> game)
//   NetworkStats          resource: the latest figures of the connected server and their recent past
//   network_stats_system  pre-update: drains the snapshots, never waits on the socket thread
#pragma once

#include "base/channel.h"
#include "engine/fwd.h"
#include "transport/address.h"
#include "transport/connection.h"
#include "transport/settings.h"

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace zk {

struct PeerStats;

struct TransportSnapshot {
  Instant at{};
  std::vector<PeerStats> peers;
};

// How often the socket thread publishes, and how far back loss is counted.
inline constexpr auto snapshot_interval = std::chrono::milliseconds(250);
inline constexpr auto loss_window = std::chrono::seconds(10);

class NetworkStats {
 public:
  struct Sample {
    Instant at{};
    ConnectionStats stats;
  };

  NetworkStats() = default;
  explicit NetworkStats(Receiver<TransportSnapshot> snapshots) : snapshots_(std::move(snapshots)) {}

  // Takes one snapshot's figures for `server`; another server starts a fresh history.
  void add(const TransportSnapshot& snapshot, const std::optional<SocketAddress>& server);
  void clear();

  // The server the figures belong to, and the newest of them (none before the first snapshot).
  const std::optional<SocketAddress>& server() const { return server_; }
  const ConnectionStats* latest() const { return samples_.empty() ? nullptr : &samples_.back().stats; }

  double rtt_ms() const;
  // Resent reliable packets as a share of those sent, over the last 10 s.
  double loss_percent() const;
  // Per second over the last second or what there is of it.
  double datagrams_in_per_second() const;
  double datagrams_out_per_second() const;
  double kilobytes_in_per_second() const;
  double kilobytes_out_per_second() const;
  // Smoothed RTT in ms, one entry per snapshot, oldest first.
  const std::vector<float>& rtt_history() const { return rtt_history_; }

  const Receiver<TransportSnapshot>& snapshots() const { return snapshots_; }

 private:
  const Sample* second_ago() const;
  double per_second(uint64_t ConnectionStats::*counter, double scale) const;

  Receiver<TransportSnapshot> snapshots_;
  std::optional<SocketAddress> server_;
  std::deque<Sample> samples_;  // the last 10 s, newest last
  std::vector<float> rtt_history_;
};

// Reads ConnectedServer; writes NetworkStats. Keeps only the connected server's figures.
void network_stats_system(World& world);

}  // namespace zk
