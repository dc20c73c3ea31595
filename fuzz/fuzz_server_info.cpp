// The server-information datagrams on any bytes: the decoders never crash and
// what decodes re-encodes to the bytes read; the responder, given the bytes as
// one datagram, answers at most once and never with more bytes than came in,
// and passes anything that is not a query on to the transport unchanged.
#include <cstdlib>
#include <cstring>

#include "discovery/info_responder.h"

namespace {

class OneDatagram final : public zk::DatagramSocket {
 public:
  std::vector<uint8_t> in;
  bool read = false;
  size_t sent = 0, largest_sent = 0;
  std::error_code send_to(std::span<const uint8_t> d, const zk::SocketAddress&) override {
    ++sent;
    largest_sent = std::max(largest_sent, d.size());
    return {};
  }
  zk::Received recv_from(std::span<uint8_t> buffer) override {
    zk::Received r;
    if (read) return r;
    read = true;
    r.status = zk::Received::Status::datagram;
    r.size = std::min(buffer.size(), in.size());
    if (r.size) std::memcpy(buffer.data(), in.data(), r.size);
    r.from = zk::SocketAddress::loopback_v4(40000);
    return r;
  }
  zk::SocketAddress local_address() const override { return zk::SocketAddress::loopback_v4(33333); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  if (auto a = zk::decode_answer(bytes)) {
    auto again = zk::encode_answer(*a);
    if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0) std::abort();
  }
  (void)zk::decode_query(bytes);

  static auto board =
      std::make_shared<zk::ServerInfoBoard>(zk::ServerInfo{1, 1, 0x7, 0, 64, std::string(zk::max_server_name, 'n')});
  auto inner = std::make_unique<OneDatagram>();
  inner->in.assign(data, data + size);
  OneDatagram* socket = inner.get();
  zk::InfoResponderSocket responder(std::move(inner), board, 1e9);
  std::vector<uint8_t> buffer(2048);
  const zk::Received r = responder.recv_from(buffer);
  const bool query = zk::starts_with_query_magic(bytes);
  if (query && r.status == zk::Received::Status::datagram) std::abort();  // a query reached the transport
  if (!query && (r.status != zk::Received::Status::datagram || r.size != std::min(size, buffer.size()) ||
                 (r.size && std::memcmp(buffer.data(), data, r.size) != 0)))
    std::abort();  // a datagram for the transport was lost or changed
  if (socket->sent > 1 || socket->largest_sent > size) std::abort();
  return 0;
}
