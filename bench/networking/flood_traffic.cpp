/*
 * Builds four kinds of datagrams and sends them to one target from several loopback sockets on a
 * background thread. open() must bind at least one socket before start() launches run(), which
 * picks sockets modulo their number. run() works out from the elapsed time how many datagrams are
 * due, fills a burst and hands it to the next socket. stop() sets a flag that run() polls, then
 * joins the thread.
 */
#include "flood_traffic.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <random>

#include "transport/wire.h"

namespace zk::flood {
namespace {

// The methods share one buffer and return a reference to it, so a result lasts only until the next
// call.
class Datagrams {
 public:
  explicit Datagrams(uint32_t seed) : rng_(seed) {}

  // Tag 2 and above name no server message: the client cannot decode it.
  const std::vector<uint8_t>& undecodable() {
    out_.clear();
    wire::put_base(out_, {wire::PacketType::normal, Delivery::unreliable, OrderingMode::none});
    // Tags run from 2 to 1000001 and go out low byte first: 258 becomes 02 01 00 00.
    uint32_t tag = 2 + rng_() % 1000000;
    for (int shift = 0; shift < 32; shift += 8) out_.push_back(uint8_t(tag >> shift));
    return out_;
  }

  const std::vector<uint8_t>& garbage() {
    out_.assign(1 + rng_() % 64, 0);
    for (uint8_t& b : out_) b = uint8_t(rng_());
    out_[0] = uint8_t(out_[0] == 0x54 ? 0x55 : out_[0]);  // never the protocol identifier
    return out_;
  }

  // Fragments of packets near a slowly moving sequence, so the sender's
  // reassembly slots fill with chunks of packets that never complete.
  const std::vector<uint8_t>& fragment() {
    out_.clear();
    wire::put_base(out_, {wire::PacketType::fragment, Delivery::reliable, OrderingMode::none});
    const uint8_t index = uint8_t(1 + rng_() % 15);  // never 0: no packet ever completes
    wire::put_fragment(out_, {uint16_t(fragment_base_ + rng_() % 64), index, 16});
    // Sequences come from 64 values starting at the base, so 0 to 63 at first and 8 to 71 after
    // 256 fragments.
    if (++fragments_ % 256 == 0) fragment_base_ += 8;
    out_.resize(out_.size() + 1024, 0xab);
    return out_;
  }

  // Ahead of the stream's expected index, so each one waits in the ordered buffer.
  const std::vector<uint8_t>& empty_ordered() {
    out_.clear();
    wire::put_base(out_, {wire::PacketType::normal, Delivery::reliable, OrderingMode::ordered});
    wire::put_ack(out_, {uint16_t(rng_()), 65535, 0});
    wire::put_stream(out_, {uint16_t(1 + rng_() % 1023), uint8_t(rng_())});
    return out_;
  }

 private:
  std::mt19937 rng_;
  std::vector<uint8_t> out_;
  uint16_t fragment_base_ = 0;
  uint64_t fragments_ = 0;
};

}  // namespace

std::optional<Kind> kind_named(std::string_view name) {
  if (name == "undecodable") return Kind::undecodable;
  if (name == "garbage") return Kind::garbage;
  if (name == "fragment") return Kind::fragment;
  if (name == "empty-ordered") return Kind::empty_ordered;
  return std::nullopt;
}

bool Flood::open(int sources, std::string& error) {
  for (int i = 0; i < sources; ++i) {
    std::error_code ec;
    const SocketAddress from = SocketAddress::ipv4({127, 0, 0, uint8_t(2 + i)}, 0);
    auto socket = UdpSocket::bind(from, ec);
    if (!socket) {
      error = "cannot bind a flooding socket to " + from.to_string() + ": " + ec.message();
      return false;
    }
    addresses_.push_back(socket->local_address());
    sockets_.push_back(std::move(socket));
  }
  return true;
}

void Flood::start(const SocketAddress& target, double per_second, std::vector<Kind> kinds, uint32_t seed) {
  // Cleared before the thread exists, or a flood started again after stop() would end at once. A
  // running flood must be stopped first: assigning to a joinable std::thread terminates the
  // program.
  stopping_ = false;
  thread_ =
      std::thread([this, target, per_second, kinds = std::move(kinds), seed] { run(target, per_second, kinds, seed); });
}

void Flood::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void Flood::run(SocketAddress target, double per_second, std::vector<Kind> kinds, uint32_t seed) {
  Datagrams make(seed);
  sockaddr_storage to{};
  const socklen_t to_len = target.to_sockaddr(to);
  // One sendmmsg per source and burst: a datagram per call tops out near
  // 100k a second on these machines, below what the flood must reach.
  constexpr size_t burst = 32;
  std::vector<std::vector<uint8_t>> payloads(burst);
  std::array<iovec, burst> iov{};
  std::array<mmsghdr, burst> msgs{};
  const auto start = std::chrono::steady_clock::now();
  uint64_t sent = 0;
  size_t source = 0;
  while (!stopping_) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Counting from the start makes up for late wake-ups. At 70000 a second, 1 ms makes 70 due,
    // sent as bursts of 32, 32 and 6.
    const auto due = uint64_t(elapsed * per_second);
    while (sent < due && !stopping_) {
      const size_t n = size_t(std::min<uint64_t>(burst, due - sent));
      for (size_t i = 0; i < n; ++i) {
        // Using sent keeps the turns going across bursts: with four kinds and 6 sent, index 2 is
        // next. The payload is copied because the generator reuses its buffer, and iov must point
        // at stable bytes until sendmmsg returns.
        switch (kinds[(sent + i) % kinds.size()]) {
          case Kind::undecodable: payloads[i] = make.undecodable(), ++counts_.undecodable; break;
          case Kind::garbage: payloads[i] = make.garbage(), ++counts_.garbage; break;
          case Kind::fragment: payloads[i] = make.fragment(), ++counts_.fragment; break;
          case Kind::empty_ordered: payloads[i] = make.empty_ordered(), ++counts_.empty_ordered; break;
        }
        iov[i] = {payloads[i].data(), payloads[i].size()};
        msgs[i] = {};
        msgs[i].msg_hdr.msg_name = &to;
        msgs[i].msg_hdr.msg_namelen = to_len;
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
      }
      const int fd = sockets_[source]->fd();
      source = (source + 1) % sockets_.size();
      const int done = ::sendmmsg(fd, msgs.data(), unsigned(n), 0);
      // Nothing is retried: 20 accepted out of 32 adds 12 errors, and a result of -1 adds all 32.
      // sent still advances by n, so failures do not pile up as datagrams due.
      if (done < int(n)) counts_.send_errors += n - size_t(std::max(done, 0));
      sent += n;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace zk::flood
