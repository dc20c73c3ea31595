// Message decoding on any bytes: never crashes, and whatever decodes
// re-encodes to exactly the bytes it was read from.
#include <cstdlib>
#include <cstring>

#include "messages/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  if (auto m = zk::decode_server_message(bytes)) {
    auto again = zk::encode(*m.message);
    if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0) std::abort();
    (void)zk::to_string(*m.message);
  } else {
    (void)m.error.to_string();
  }
  if (auto c = zk::decode_client_message(bytes)) {
    auto again = zk::encode(*c.message);
    if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0) std::abort();
  }
  if (auto p = zk::decode_client_packet(bytes)) {
    auto again = zk::encode(*p.message);
    if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0) std::abort();
    (void)zk::to_string(*p.message);
  }
  return 0;
}
