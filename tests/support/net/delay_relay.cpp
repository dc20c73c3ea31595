/*
 * Relays UDP datagrams between one client and a server through two loopback sockets, on a single
 * thread that owns the queue and the random generator. Each pass sends the datagrams that are due,
 * then polls both sockets briefly and queues what arrives. The thread starts only if both sockets
 * were bound, and it is joined before they are closed.
 */
#include "support/net/delay_relay.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <random>
#include <vector>

namespace zk::test {
namespace {

using Clock = std::chrono::steady_clock;

// Binds to port 0 so the system picks a free port, then reads the real address back into `bound`.
// On failure it returns -1 and leaves `bound` unchanged.
int bind_loopback(SocketAddress& bound) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_storage storage{};
  const socklen_t len = SocketAddress::loopback_v4(0).to_sockaddr(storage);
  socklen_t got = sizeof storage;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &got) != 0) {
    ::close(fd);
    return -1;
  }
  bound = *SocketAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&storage), got);
  return fd;
}

// `fd` is the socket the datagram leaves from: replies go out through the client-side socket, so
// the client sees them come from the address it sent to.
struct Held {
  Clock::time_point due;
  int fd;
  SocketAddress to;
  std::vector<uint8_t> bytes;
};

}  // namespace

DelayRelay::DelayRelay(const SocketAddress& server, std::chrono::milliseconds delay, double drop, uint32_t seed) {
  SocketAddress server_side;
  client_fd_ = bind_loopback(client_side_);
  server_fd_ = bind_loopback(server_side);
  if (ok()) thread_ = std::thread([=, this] { run(server, delay, drop, seed); });
}

DelayRelay::~DelayRelay() {
  // The loop sees this after at most one poll timeout of about 5 ms; datagrams still queued are
  // discarded.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (client_fd_ >= 0) ::close(client_fd_);
  if (server_fd_ >= 0) ::close(server_fd_);
}

void DelayRelay::run(SocketAddress server, std::chrono::milliseconds delay, double drop, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> chance(0, 1);
  std::deque<Held> held;  // in due order: every datagram waits the same time
  std::optional<SocketAddress> client;
  std::array<uint8_t, 65536> buffer{};
  while (!stop_) {
    const auto now = Clock::now();
    while (!held.empty() && held.front().due <= now) {
      sockaddr_storage to{};
      const socklen_t len = held.front().to.to_sockaddr(to);
      ::sendto(held.front().fd, held.front().bytes.data(), held.front().bytes.size(), 0,
               reinterpret_cast<const sockaddr*>(&to), len);
      ++forwarded_;
      held.pop_front();
    }
    int wait_ms = 5;
    if (!held.empty()) {
      // Rounded up, so a fraction of a millisecond does not become a busy loop of zero waits. With
      // 2.3 ms left it waits 3 ms, with 40 ms left 5 ms, which keeps stop_ checked often.
      const auto until = std::chrono::ceil<std::chrono::milliseconds>(held.front().due - now).count();
      wait_ms = static_cast<int>(std::clamp<long long>(until, 0, 5));
    }
    std::array<pollfd, 2> fds{{{client_fd_, POLLIN, 0}, {server_fd_, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), wait_ms) <= 0) continue;
    for (const pollfd& p : fds) {
      if (!(p.revents & POLLIN)) continue;
      sockaddr_storage from{};
      socklen_t from_len = sizeof from;
      const ssize_t n =
          ::recvfrom(p.fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_len);
      if (n < 0) continue;
      const auto source = SocketAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&from), from_len);
      Held h{Clock::now() + delay, 0, server, {buffer.begin(), buffer.begin() + n}};
      if (p.fd == client_fd_) {
        // Learned before the drop decision, so even a lost datagram tells the relay where replies
        // go, and a client that changes port is followed.
        client = source;
        if (chance(rng) < drop) {
          ++dropped_;
          continue;
        }
        h.fd = server_fd_;
      } else {
        // Until a client has been heard there is nowhere to send this, so it is discarded
        // uncounted.
        if (!client) continue;
        h.fd = client_fd_;
        h.to = *client;
      }
      held.push_back(std::move(h));
    }
  }
}

}  // namespace zk::test
