/*
 * Searches the local networks for games over plain UDP, without blocking the caller. Starting a
 * search opens one socket per address family, picks a random nonce, works out the addresses to ask
 * and sends one query to each that has a socket. Polling then drains both sockets, drops what does
 * not carry the nonce, and merges answers by server instance, so a server reached over several
 * addresses is listed once. When the deadline passes, polling closes the sockets. The object owns
 * both descriptors, with -1 standing for no socket.
 */
#include "discovery/game_finder.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace zk {
namespace {

constexpr int answers_per_poll = 256;  // a frame's worth; the rest wait for the next frame

std::string errno_text() { return std::error_code(errno, std::system_category()).message(); }

// Returns a non-blocking UDP socket that the caller must close, or -1 with the reason in error. On
// success error is left as it was.
int open_socket(int family, std::string& error) {
  int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno_text();
    return -1;
  }
  int on = 1;
  if (family == AF_INET) {
    // Without it the kernel refuses to send to a broadcast address.
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // The zeroed address and port mean any local address and a free port picked by the kernel.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) return fd;
  } else {
    // IPv4 goes through the other socket: this one stays IPv6 only.
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) return fd;
  }
  // The text is taken before close, which may overwrite errno.
  error = errno_text();
  ::close(fd);
  return -1;
}

// Lower is better: what a player can type and what crosses routers first.
int address_rank(const SocketAddress& a) {
  if (!a.is_ipv6()) return 0;
  sockaddr_storage ss{};
  a.to_sockaddr(ss);
  const auto& in6 = reinterpret_cast<const sockaddr_in6&>(ss);
  // IPv4 ranks 0, other IPv6 1 and link-local 2, since a link-local address means nothing without
  // its interface.
  return IN6_IS_ADDR_LINKLOCAL(&in6.sin6_addr) ? 2 : 1;
}

// Collects the hosts first, then pairs each with every port. Loopback, one broadcast interface and
// one multicast interface give 2 + 1 + 1 = 4 hosts, so two ports make 8 targets.
std::vector<SocketAddress> query_targets(const FinderOptions& options) {
  std::vector<SocketAddress> hosts;  // port 0, filled in per port below
  if (options.loopback) {
    hosts.push_back(SocketAddress::loopback_v4(0));
    std::array<uint8_t, 16> one{};
    one[15] = 1;
    hosts.push_back(SocketAddress::ipv6(one, 0));
  }
  ifaddrs* list = nullptr;
  // If the interfaces cannot be listed, the search still goes to the loopback hosts, when those
  // are asked for.
  if (::getifaddrs(&list) == 0) {
    std::vector<unsigned> v6_interfaces;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      // An interface without an address has a null ifa_addr, so that test comes before any look at
      // the family.
      if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
      if (i->ifa_addr->sa_family == AF_INET && options.ipv4_broadcast && (i->ifa_flags & IFF_BROADCAST) &&
          i->ifa_broadaddr) {
        if (auto b = SocketAddress::from_sockaddr(i->ifa_broadaddr, sizeof(sockaddr_in))) hosts.push_back(*b);
      } else if (i->ifa_addr->sa_family == AF_INET6 && options.ipv6_multicast && (i->ifa_flags & IFF_MULTICAST)) {
        // The list has an entry per address, so an interface with three IPv6 addresses turns up
        // three times; remembering its index keeps it to one query. Index 0 means the name was not
        // found.
        const unsigned index = ::if_nametoindex(i->ifa_name);
        if (index == 0 || std::find(v6_interfaces.begin(), v6_interfaces.end(), index) != v6_interfaces.end()) continue;
        v6_interfaces.push_back(index);
        std::array<uint8_t, 16> all_nodes{0xff, 0x02};
        all_nodes[15] = 1;
        // The group address is the same on every link, so the interface index goes with it to say
        // which link is meant.
        hosts.push_back(SocketAddress::ipv6(all_nodes, 0, 0, index));
      }
    }
    ::freeifaddrs(list);
  }
  std::vector<SocketAddress> out;
  for (const SocketAddress& h : hosts) {
    for (uint16_t port : options.ports) {
      sockaddr_storage ss{};
      const socklen_t len = h.to_sockaddr(ss);
      if (ss.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(ss).sin_port = htons(port);
      else reinterpret_cast<sockaddr_in6&>(ss).sin6_port = htons(port);
      if (auto a = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&ss), len)) {
        // Two interfaces on one subnet share a broadcast address, which would otherwise be asked
        // twice.
        if (std::find(out.begin(), out.end(), *a) == out.end()) out.push_back(*a);
      }
    }
  }
  return out;
}

}  // namespace

Result<GameFinder> GameFinder::make(FinderOptions options) {
  std::string error4, error6;
  const int v4 = open_socket(AF_INET, error4);
  const int v6 = open_socket(AF_INET6, error6);
  // A machine with one family only still searches on it.
  if (v4 < 0 && v6 < 0) return Error{fmt::format("cannot open a UDP socket to search for games: {}", error4)};
  // The finder owns both descriptors from here, so closing its sockets releases whichever of them
  // opened.
  GameFinder finder(v4, v6, std::move(options));
  finder.close_sockets();  // each search opens its own
  return finder;
}

GameFinder::~GameFinder() { close_sockets(); }

// The source is left with -1 in both descriptors, so its destructor cannot close sockets that now
// belong here.
GameFinder::GameFinder(GameFinder&& o) noexcept
    : v4_(std::exchange(o.v4_, -1)),
      v6_(std::exchange(o.v6_, -1)),
      options_(std::move(o.options_)),
      started_(o.started_),
      nonce_(o.nonce_),
      sent_(o.sent_),
      until_(o.until_),
      games_(std::move(o.games_)),
      targets_(std::move(o.targets_)),
      send_errors_(std::move(o.send_errors_)) {}

GameFinder& GameFinder::operator=(GameFinder&& o) noexcept {
  if (this != &o) {
    // The old sockets are closed before their numbers are overwritten, or they would leak.
    close_sockets();
    v4_ = std::exchange(o.v4_, -1);
    v6_ = std::exchange(o.v6_, -1);
    options_ = std::move(o.options_);
    started_ = o.started_;
    nonce_ = o.nonce_;
    sent_ = o.sent_;
    until_ = o.until_;
    games_ = std::move(o.games_);
    targets_ = std::move(o.targets_);
    send_errors_ = std::move(o.send_errors_);
  }
  return *this;
}

void GameFinder::close_sockets() {
  if (v4_ >= 0) ::close(v4_);
  if (v6_ >= 0) ::close(v6_);
  // Resetting to -1 makes a second call harmless; otherwise it could close a descriptor number
  // since reused elsewhere.
  v4_ = v6_ = -1;
}

void GameFinder::start(Clock::time_point now) {
  // Fresh sockets for each search: the last one's are closed, or hold only late answers.
  close_sockets();
  std::string error;
  v4_ = open_socket(AF_INET, error);
  v6_ = open_socket(AF_INET6, error);
  games_.clear();
  send_errors_.clear();
  // A new nonce per search keeps answers to an earlier query out of this list.
  nonce_ = uint32_t(std::random_device{}());
  started_ = true;
  // One send time serves all queries. With the default duration, a search started at 10.0 s takes
  // answers until just before 11.5 s.
  sent_ = now;
  until_ = now + options_.duration;
  targets_ = query_targets(options_);
  const std::vector<uint8_t> query = encode_query(nonce_);
  for (const SocketAddress& to : targets_) {
    const int fd = to.is_ipv6() ? v6_ : v4_;
    // A family whose socket did not open is passed over without an entry in the send errors.
    if (fd < 0) continue;
    sockaddr_storage ss{};
    const socklen_t len = to.to_sockaddr(ss);
    // A failed send is noted and the loop goes on, so one unreachable network does not stop the
    // others.
    if (::sendto(fd, query.data(), query.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&ss), len) < 0)
      send_errors_.push_back(fmt::format("{}: {}", to, errno_text()));
  }
}

void GameFinder::poll(Clock::time_point now) {
  take_answers(v4_, now);
  take_answers(v6_, now);
  // Between searches nothing listens, so nothing sent to these ports costs a frame.
  if (!searching(now)) close_sockets();
}

// Reads one socket until it is empty or the limit for one poll is reached.
void GameFinder::take_answers(int fd, Clock::time_point now) {
  if (fd < 0) return;
  uint8_t buffer[512];
  for (int i = 0; i < answers_per_poll; ++i) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&ss), &len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nothing waiting, or an error report from a closed port: either way, done for now
    }
    // Past the deadline, datagrams are still read off the socket but not listed.
    if (!searching(now)) continue;
    const auto answer = decode_answer(std::span<const uint8_t>(buffer, size_t(n)));
    const auto from = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&ss), len);
    if (answer && from && answer->nonce == nonce_) add(from->canonical(), *answer, now);
  }
}

// Here now is the time given to poll, so the ping includes the wait for that frame: an answer read
// by a poll 16 ms after the start counts as 16 ms.
void GameFinder::add(const SocketAddress& from, const InfoAnswer& answer, Clock::time_point now) {
  const auto ping = std::chrono::duration_cast<std::chrono::milliseconds>(now - sent_);
  auto same = std::find_if(games_.begin(), games_.end(),
                           [&](const FoundGame& g) { return g.info.instance == answer.info.instance; });
  if (same == games_.end()) {
    // The cap holds back new servers only; one already listed can still get a better address.
    if (games_.size() >= max_found_games) return;
    games_.push_back(FoundGame{from, answer.info, ping});
  } else if (address_rank(from) < address_rank(same->address)) {
    same->address = from;  // the ping stays the first answer's: the quickest way there
  }
}

}  // namespace zk
