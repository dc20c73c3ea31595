/*
 * Turns the transport's periodic snapshots into round trip, loss and traffic figures for the
 * connected server. The system drains the snapshot channel into add(), which keeps a sliding
 * window of that server's counters. Loss and rates are differences between an older sample and the
 * newest, so they read 0 until there are two samples.
 */
#include "networking/network_stats.h"

#include "engine/world.h"
#include "networking/connected_server.h"
#include "transport/transport.h"

namespace zk {

namespace {
constexpr size_t rtt_history_length = 40;  // 10 s of snapshots
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
}  // namespace

void NetworkStats::clear() {
  samples_.clear();
  rtt_history_.clear();
}

void NetworkStats::add(const TransportSnapshot& snapshot, const std::optional<SocketAddress>& server) {
  const std::optional<SocketAddress> key = server ? std::optional(server->canonical()) : std::nullopt;
  // Going to or from no server counts as a change too. Subtracting one peer's counters from
  // another's would give meaningless figures, so the old samples go.
  if (key != server_) {
    server_ = key;
    clear();
  }
  if (!server_) return;
  for (const PeerStats& peer : snapshot.peers) {
    if (peer.remote != *server_) continue;
    samples_.push_back({snapshot.at, peer.stats});
    while (samples_.size() > 1 && snapshot.at - samples_.front().at > loss_window) samples_.pop_front();
    if (peer.stats.has_rtt) {
      rtt_history_.push_back(float(ms(peer.stats.srtt)));
      if (rtt_history_.size() > rtt_history_length) rtt_history_.erase(rtt_history_.begin());
    }
    return;
  }
}

double NetworkStats::rtt_ms() const {
  const ConnectionStats* s = latest();
  return s && s->has_rtt ? ms(s->srtt) : 0.0;
}

double NetworkStats::loss_percent() const {
  if (samples_.size() < 2) return 0.0;
  const ConnectionStats& a = samples_.front().stats;
  const ConnectionStats& b = samples_.back().stats;
  // With 200 then 250 sent and 4 then 6 resent, the result is 2 of 50, or 4 percent.
  const uint64_t sent = b.reliable_sent - a.reliable_sent;
  return sent == 0 ? 0.0 : 100.0 * double(b.resent - a.resent) / double(sent);
}

const NetworkStats::Sample* NetworkStats::second_ago() const {
  if (samples_.size() < 2) return nullptr;
  const Instant newest = samples_.back().at;
  // Searches from the newest back: samples at 0, 0.5, 1 and 1.5 s give the one at 0.5. A shorter
  // history falls back to its oldest sample.
  for (auto it = samples_.rbegin() + 1; it != samples_.rend(); ++it)
    if (newest - it->at >= std::chrono::seconds(1)) return &*it;
  return &samples_.front();
}

double NetworkStats::per_second(uint64_t ConnectionStats::*counter, double scale) const {
  const Sample* from = second_ago();
  if (!from) return 0.0;
  const double seconds = std::chrono::duration<double>(samples_.back().at - from->at).count();
  if (seconds <= 0) return 0.0;
  // Divides by the real span, not a nominal second: 30000 bytes over 1.25 s at scale 1000 give 24.
  return double(samples_.back().stats.*counter - from->stats.*counter) / seconds / scale;
}

double NetworkStats::datagrams_in_per_second() const { return per_second(&ConnectionStats::datagrams_received, 1); }
double NetworkStats::datagrams_out_per_second() const { return per_second(&ConnectionStats::datagrams_sent, 1); }
double NetworkStats::kilobytes_in_per_second() const { return per_second(&ConnectionStats::bytes_received, 1000); }
double NetworkStats::kilobytes_out_per_second() const { return per_second(&ConnectionStats::bytes_sent, 1000); }

void network_stats_system(World& world) {
  NetworkStats& stats = world.resource<NetworkStats>();
  const ConnectedServer& connected = world.resource<ConnectedServer>();
  const std::optional<SocketAddress> server =
      connected.server() ? std::optional(connected.server()->addr()) : std::nullopt;
  // A handful per frame at most: the socket thread publishes four a second.
  while (auto next = stats.snapshots().try_recv()) stats.add(*next.value, server);
  // When no snapshot arrived this frame, add() has not run, so an empty one makes it drop the lost
  // server's figures at once.
  if (!server && stats.server()) stats.add({}, std::nullopt);
}

}  // namespace zk
