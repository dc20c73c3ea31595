// The relay's thread: read what is waiting, decide each datagram's fate,
// send what is due, forget idle clients, sleep until the next of these.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "relay/decider.h"
#include "relay/delay_line.h"
#include "relay/detail/relay_core.h"

namespace zk::detail {

void deepen_receive_buffer(const UdpSocket& socket) {
  // 4 << 20 is 4 MiB. The result of the call is ignored, so a refusal just leaves the buffer as it
  // was.
  const int bytes = 4 << 20;
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

namespace {

// Reads per socket per wake-up, so one busy client cannot starve the others.
constexpr int max_reads_per_wake = 64;

bool is_loopback(const SocketAddress& address) {
  sockaddr_storage ss{};
  address.canonical().to_sockaddr(ss);
  if (ss.ss_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in&>(ss).sin_addr.s_addr) >> 24) == 127;
  }
  return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr);
}

// Upstream sockets sit on loopback when the server does (so a test's relay is
// reachable from nowhere else), and on every address of its family otherwise.
SocketAddress upstream_bind_address(const SocketAddress& server) {
  const SocketAddress s = server.canonical();
  if (is_loopback(s))
    return s.is_ipv6() ? SocketAddress::ipv6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0)
                       : SocketAddress::loopback_v4(0);
  return s.is_ipv6() ? SocketAddress::ipv6({}, 0) : SocketAddress::ipv4({0, 0, 0, 0}, 0);
}

// The state of the running relay. Apart from the shared core, it belongs to the one thread inside
// run() and needs no locks. A flow number is the client id times two, plus one for downstream, so
// client 3 owns flows 6 and 7.
class Loop {
 public:
  // The members that read s_ rely on it being declared before them. The 65536-byte buffer is
  // larger than an ordinary UDP payload can be, so no such datagram is cut short.
  explicit Loop(RelayCore& core)
      : core_(core),
        s_(core.settings),
        server_(s_.server.canonical()),
        upstream_bind_(upstream_bind_address(s_.server)),
        buffer_(65536) {}

  // Each pass sends what is due, sweeps if it is time, sleeps until the nearer of the next sweep
  // and the next departure, then reads. Datagrams read in one pass can leave in the next at the
  // earliest. Whatever is still in the line when the stop flag is seen is discarded.
  void run() {
    Instant next_sweep = Clock::now() + sweep_period();
    while (!core_.stop.load()) {
      Instant now = Clock::now();
      send_due(now);
      if (now >= next_sweep) {
        forget_idle(now);
        next_sweep = now + sweep_period();
      }
      Instant wake = next_sweep;
      if (auto due = line_.next_due()) wake = std::min(wake, *due);
      wait_until(wake);
      read_ready();
    }
  }

 private:
  struct Client {
    uint64_t id;
    SocketAddress address;
    std::unique_ptr<UdpSocket> upstream;
    Decider up, down;
    // Refreshed only by datagrams from the client, so one that merely receives from the server
    // still goes idle.
    Instant last_heard;
  };

  Clock::duration sweep_period() const {
    // The default 30 s timeout is checked every 7.5 s, so a silent client can outstay it by about
    // that long. The 10 ms floor keeps a tiny or zero timeout from making the loop spin.
    return std::max<Clock::duration>(s_.idle_timeout / 4, std::chrono::milliseconds(10));
  }

  void wait_until(Instant wake) {
    // This must come before polling, since a sweep may have closed sockets whose descriptors are
    // still listed.
    if (fds_dirty_) rebuild_fds();
    // A moment already past becomes zero, which polls without sleeping; a negative timeout would
    // make poll() wait indefinitely.
    const auto left = std::max<Clock::duration>(wake - Clock::now(), Clock::duration::zero());
#if defined(__linux__)
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    const int ready = ::ppoll(fds_.data(), fds_.size(), &timeout, nullptr);
#else
    // poll() counts whole milliseconds. Rounding down would wake the loop early and spin it with
    // zero timeouts until the datagram is due.
    const int ready = ::poll(fds_.data(), fds_.size(), int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
#endif
    if (ready <= 0) {
      // After a failed poll, such as one interrupted by a signal, the old flags could remain and
      // send read_ready() to sockets that have nothing new.
      for (auto& p : fds_) p.revents = 0;
    }
  }

  // fds_[0] is the waker, fds_[1] the listen socket, then one per client.
  void rebuild_fds() {
    fds_.clear();
    fd_clients_.clear();
    fds_.push_back({core_.waker.fd(), POLLIN, 0});
    fds_.push_back({core_.listen->fd(), POLLIN, 0});
    for (const auto& [id, c] : clients_) {
      fds_.push_back({c.upstream->fd(), POLLIN, 0});
      fd_clients_.push_back(id);
    }
    fds_dirty_ = false;
  }

  void read_ready() {
    // Without draining, the waker would stay readable and every later poll would return at once.
    if (fds_[0].revents) core_.waker.drain();
    if (fds_[1].revents) read_clients();
    // read_clients() may just have added clients, but it only marks the list dirty, so these
    // indices still match and the new sockets are first polled in the next pass.
    for (size_t i = 2; i < fds_.size(); ++i) {
      if (fds_[i].revents) read_server(fd_clients_[i - 2]);
    }
  }

  void read_clients() {
    // Anything left after the last turn keeps the socket readable, so the next poll returns
    // immediately and reading resumes.
    for (int n = 0; n < max_reads_per_wake; ++n) {
      const Received r = core_.listen->recv_from(buffer_);
      if (r.status == Received::Status::would_block) return;
      // Other results use up a turn, so a persistent error cannot trap the loop here.
      if (r.status != Received::Status::datagram) continue;
      const Instant now = Clock::now();
      Client* c = client_for(r.from, now);
      if (!c) continue;
      c->last_heard = now;
      admit(c->up, core_.up, c->id * 2, now, std::span(buffer_.data(), r.size));
    }
  }

  void read_server(uint64_t id) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) return;
    for (int n = 0; n < max_reads_per_wake; ++n) {
      const Received r = it->second.upstream->recv_from(buffer_);
      if (r.status == Received::Status::would_block) return;
      if (r.status != Received::Status::datagram) continue;
      // Only replies from the server go on to the client; the rest are counted and skipped before
      // the callback or the dice see them.
      if (r.from != server_) {
        ++core_.strays;
        continue;
      }
      const Instant now = Clock::now();
      const std::span<const uint8_t> datagram(buffer_.data(), r.size);
      // The span points into buffer_, which the next receive overwrites, so the callback must copy
      // what it wants to keep. Time spent in it delays the whole relay.
      if (s_.on_from_server) s_.on_from_server(datagram, now);
      admit(it->second.down, core_.down, id * 2 + 1, now, datagram);
    }
  }

  // The client at `from`, opening its upstream socket the first time; null
  // when refused.
  Client* client_for(const SocketAddress& from, Instant now) {
    // at() finds its entry because both maps gain and lose a client together.
    if (const auto it = by_address_.find(from); it != by_address_.end()) return &clients_.at(it->second);
    if (clients_.size() >= s_.max_clients) {
      ++core_.clients_refused;
      return nullptr;
    }
    std::error_code ec;
    auto upstream = UdpSocket::bind(upstream_bind_, ec);
    if (!upstream) {
      ++core_.upstream_failures;
      return nullptr;
    }
    deepen_receive_buffer(*upstream);
    // Ids are never reused, so a datagram still in the line for a forgotten client cannot reach a
    // newer one. They follow the order in which clients first appear, and the flow seeds depend on
    // them.
    const uint64_t id = next_id_++;
    Client c{id,
             from,
             std::move(upstream),
             Decider(s_.up, Decider::flow_seed(s_.seed, id, false)),
             Decider(s_.down, Decider::flow_seed(s_.seed, id, true)),
             now};
    by_address_.emplace(from, id);
    auto [it, _] = clients_.emplace(id, std::move(c));
    ++core_.clients_opened;
    core_.clients = clients_.size();
    fds_dirty_ = true;
    // Elements of an unordered_map stay put when it rehashes, so the pointer holds until this
    // client is erased.
    return &it->second;
  }

  void admit(Decider& dice, DirectionCounters& counters, uint64_t flow, Instant now, std::span<const uint8_t> bytes) {
    ++counters.received;
    // Checked before the dice are rolled, so an overflowing datagram uses no draws. A duplicate
    // adds two entries, so the line can end one above the limit.
    if (line_.waiting() >= s_.max_waiting) {
      ++counters.overflow;
      return;
    }
    const Decision d = dice.next();
    if (d.lost) ++counters.dropped;
    if (d.duplicated) ++counters.duplicated;
    if (d.reordered) ++counters.reordered;
    // The hold comes from the profile of the flow's own direction, with odd flows being
    // downstream.
    const LinkProfile& profile = flow % 2 ? s_.down : s_.up;
    line_.schedule(flow, now, d, profile.reorder_hold(), bytes);
  }

  void send_due(Instant now) {
    due_.clear();
    line_.take_due(now, due_);
    for (const Departure& d : due_) {
      // Halving undoes the numbering: flow 7 gives client 3, and its odd remainder means
      // downstream.
      const auto it = clients_.find(d.flow / 2);
      if (it == clients_.end()) continue;  // forgotten while its datagram was on the way
      const bool downstream = d.flow % 2;
      // Replies leave through the listen socket, so the client sees them come from the address it
      // sent to.
      const auto ec = downstream ? core_.listen->send_to(d.bytes, it->second.address)
                                 : it->second.upstream->send_to(d.bytes, server_);
      // A refused send is counted and the datagram is gone; nothing retries it.
      if (ec) {
        ++core_.send_failures;
      } else {
        ++(downstream ? core_.down : core_.up).forwarded;
      }
    }
  }

  void forget_idle(Instant now) {
    for (auto it = clients_.begin(); it != clients_.end();) {
      if (now - it->second.last_heard < s_.idle_timeout) {
        ++it;
        continue;
      }
      // Both flows and the address entry are removed while the iterator still gives access to the
      // id and address. Erasing the client then closes its upstream socket and yields the next
      // iterator.
      line_.forget(it->first * 2);
      line_.forget(it->first * 2 + 1);
      by_address_.erase(it->second.address);
      it = clients_.erase(it);
      ++core_.clients_forgotten;
      fds_dirty_ = true;
    }
    core_.clients = clients_.size();
  }

  RelayCore& core_;
  const RelaySettings& s_;
  const SocketAddress server_;
  const SocketAddress upstream_bind_;
  std::vector<uint8_t> buffer_;
  std::unordered_map<SocketAddress, uint64_t> by_address_;
  std::unordered_map<uint64_t, Client> clients_;
  uint64_t next_id_ = 1;
  DelayLine line_;
  // Kept as a member so that its capacity is reused from one call to the next.
  std::vector<Departure> due_;
  std::vector<pollfd> fds_;
  std::vector<uint64_t> fd_clients_;  // the client of fds_[i + 2]
  bool fds_dirty_ = true;
};

}  // namespace

void run_relay(RelayCore& core) {
#if defined(__linux__)
  // The kernel lets a sleeping thread's timer fire up to 50 µs late by default,
  // on top of the wake-up itself; each hop of a delayed datagram would pay it.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
  // The temporary is destroyed when run() returns, so the upstream sockets close on this thread
  // before the owner's join completes.
  Loop(core).run();
}

}  // namespace zk::detail
