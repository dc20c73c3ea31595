/*
 * Turns probes into 24-byte datagrams and back, and runs one receiving thread per peer that
 * stamps, optionally echoes and records each probe. Tests send from their own thread and read the
 * results through the arrivals list, which both threads touch only under the mutex. The arithmetic
 * at the end reduces those arrivals, or delays taken from them, to loss, order and timing figures.
 */
#include "peers.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <set>

namespace zk::test {

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::array<uint8_t, 24> encode(const Probe& p) {
  std::array<uint8_t, 24> out{};
  std::memcpy(out.data(), &p.seq, 4);
  std::memcpy(out.data() + 4, &p.tag, 4);
  std::memcpy(out.data() + 8, &p.sent_ns, 8);
  std::memcpy(out.data() + 16, &p.echoed_ns, 8);
  return out;
}

std::optional<Probe> decode(std::span<const uint8_t> bytes) {
  // Any other size is rejected, so run() neither echoes nor records such a datagram.
  if (bytes.size() != 24) return std::nullopt;
  Probe p;
  std::memcpy(&p.seq, bytes.data(), 4);
  std::memcpy(&p.tag, bytes.data() + 4, 4);
  std::memcpy(&p.sent_ns, bytes.data() + 8, 8);
  std::memcpy(&p.echoed_ns, bytes.data() + 16, 8);
  return p;
}

std::unique_ptr<Peer> Peer::bind(const SocketAddress& at, bool echo) {
  std::error_code ec;
  auto socket = UdpSocket::bind(at, ec);
  if (!socket) return nullptr;
  // Bursts of a few thousand datagrams must not overflow the test's own socket.
  const int bytes = 4 << 20;
  ::setsockopt(socket->fd(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  // The constructor is private, out of reach of std::make_unique, hence the plain new.
  return std::unique_ptr<Peer>(new Peer(std::move(socket), echo));
}

Peer::Peer(std::unique_ptr<UdpSocket> socket, bool echo) : socket_(std::move(socket)), echo_(echo) {
  // Started in the body, once every member is initialized, because run() uses them at once.
  thread_ = std::thread([this] { run(); });
}

Peer::~Peer() {
  // An idle run() sees the flag after at most one 5 ms poll. The join must finish before the
  // socket and the list are destroyed.
  stop_ = true;
  thread_.join();
}

void Peer::send(const Probe& p, const SocketAddress& to) { (void)socket_->send_to(encode(p), to); }

void Peer::run() {
  std::array<uint8_t, 2048> buffer{};
  while (!stop_) {
    pollfd fd{socket_->fd(), POLLIN, 0};
    if (::poll(&fd, 1, 5) <= 0) continue;
    for (;;) {
      const Received r = socket_->recv_from(buffer);
      if (r.status != Received::Status::datagram) break;
      const int64_t at = now_ns();
      auto probe = decode(std::span(buffer.data(), r.size));
      if (!probe) continue;
      if (echo_) {
        // Stamped just before sending, apart from the arrival time; an echo peer's own record
        // carries this stamp too.
        probe->echoed_ns = now_ns();
        (void)socket_->send_to(encode(*probe), r.from);
      }
      std::lock_guard lock(mutex_);
      arrivals_.push_back(Arrival{*probe, r.from, at});
    }
  }
}

std::vector<Arrival> Peer::arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

// The count covers everything since the peer was bound, not just what is new.
bool Peer::wait_for(size_t count, std::chrono::milliseconds timeout) const {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard lock(mutex_);
      if (arrivals_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

FlowFigures flow_figures(const std::vector<Arrival>& arrivals, size_t sent) {
  FlowFigures f;
  std::set<uint32_t> seen;
  // Starts below every number, so sequence 0 arriving first is not late. For arrivals 0, 2, 1, 1
  // with 4 sent: the first 1 is late, the second is a duplicate, and 3 distinct numbers leave 1
  // lost.
  int64_t highest = -1;
  for (const Arrival& a : arrivals) {
    if (!seen.insert(a.probe.seq).second) {
      ++f.duplicated;
      continue;
    }
    if (int64_t(a.probe.seq) < highest) ++f.late;
    highest = std::max<int64_t>(highest, a.probe.seq);
  }
  f.lost = sent - seen.size();
  return f;
}

Spread spread(const std::vector<double>& ms) {
  Spread s;
  if (ms.empty()) return s;
  s.mean_ms = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
  double sq = 0;
  for (double x : ms) sq += (x - s.mean_ms) * (x - s.mean_ms);
  // Divides by n, not n - 1: for 1 and 3 the mean is 2 and the deviation 1.
  s.sd_ms = std::sqrt(sq / double(ms.size()));
  s.min_ms = *std::min_element(ms.begin(), ms.end());
  return s;
}

}  // namespace zk::test

namespace zk::test {

Quartiles quartiles(std::vector<double> ms) {
  Quartiles q;
  if (ms.empty()) return q;
  std::sort(ms.begin(), ms.end());
  // Picks the nearest element without interpolating. With four values the indexes are 1, 2 and 2,
  // so median and upper quartile coincide.
  auto at = [&](double f) { return ms[size_t(f * double(ms.size() - 1) + 0.5)]; };
  return Quartiles{ms.front(), at(0.25), at(0.5), at(0.75)};
}

}  // namespace zk::test
