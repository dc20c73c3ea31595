#include "discovery/info_responder.h"

#include <algorithm>

namespace zk {
namespace {
// Queries handled in one call before the transport gets its turn: the socket
// stays readable, so the transport's next poll comes straight back.
constexpr int queries_per_call = 64;
}  // namespace

InfoResponderSocket::InfoResponderSocket(std::unique_ptr<DatagramSocket> inner,
                                         std::shared_ptr<const ServerInfoBoard> board, double answers_per_second)
    : inner_(std::move(inner)),
      board_(std::move(board)),
      rate_(answers_per_second),
      tokens_(answers_per_second),
      refilled_(std::chrono::steady_clock::now()) {}

Received InfoResponderSocket::recv_from(std::span<uint8_t> buffer) {
  for (int handled = 0; handled < queries_per_call; ++handled) {
    Received r = inner_->recv_from(buffer);
    if (r.status != Received::Status::datagram) return r;
    const std::span<const uint8_t> bytes(buffer.data(), r.size);
    if (!starts_with_query_magic(bytes)) return r;
    handle_query(bytes, r.from);
  }
  return Received{};  // would_block: the transport polls again at once, the socket being readable
}

bool InfoResponderSocket::take_budget() {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - refilled_).count();
  refilled_ = now;
  tokens_ = std::min(rate_, tokens_ + seconds * rate_);
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

void InfoResponderSocket::handle_query(std::span<const uint8_t> query, const SocketAddress& from) {
  const std::optional<uint32_t> nonce = decode_query(query);
  if (!nonce) {
    ++counts_.malformed;
    return;
  }
  const std::vector<uint8_t> answer = encode_answer(InfoAnswer{*nonce, board_->current()});
  // Never more bytes back than came in: no use for reflecting at a forged source.
  if (answer.size() > query.size()) {
    ++counts_.too_short;
    return;
  }
  if (!take_budget()) {
    ++counts_.over_budget;
    return;
  }
  if (!inner_->send_to(answer, from)) ++counts_.answered;
}

}  // namespace zk
