/*
 * Each send tries drop, then reorder, then duplicate; a dropped or held datagram still reports
 * success, as a lossy network would.
 */
#include "support/net/lossy_socket.h"

namespace zk::test {

LossySocket::LossySocket(std::unique_ptr<DatagramSocket> inner, Faults faults, uint32_t seed)
    : inner_(std::move(inner)), faults_(faults), rng_(seed) {}

std::error_code LossySocket::send_to(std::span<const uint8_t> datagram, const SocketAddress& to) {
  ++counts_.sent;
  if (chance(faults_.drop)) {
    ++counts_.dropped;
    return {};
  }
  if (chance(faults_.reorder)) {
    ++counts_.reordered;
    // Copies the bytes, since the caller's span may not outlive this call.
    held_.push_back({{datagram.begin(), datagram.end()}, to});
    return {};
  }
  auto ec = inner_->send_to(datagram, to);
  if (!ec && chance(faults_.duplicate)) {
    ++counts_.duplicated;
    ec = inner_->send_to(datagram, to);
  }
  // Runs after the current send, which puts held datagrams behind it: with 1 held, sending 2
  // delivers 2, 1.
  release_held();
  return ec;
}

Received LossySocket::recv_from(std::span<uint8_t> buffer) {
  release_held();
  return inner_->recv_from(buffer);
}

void LossySocket::release_held() {
  for (const Held& h : held_) inner_->send_to(h.bytes, h.to);
  held_.clear();
}

}  // namespace zk::test
