// The address the player types, on any text. Invariants: parsing never
// crashes; what parses prints as text that parses back to the same address,
// and that text is printed the same again (one canonical form per address).
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "transport/address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = zk::SocketAddress::parse(text);
  if (!parsed) return 0;
  const std::string printed = parsed->to_string();
  auto again = zk::SocketAddress::parse(printed);
  if (!again || *again != *parsed || again->to_string() != printed) {
    std::fprintf(stderr, "fuzz_address_parse: \"%.*s\" prints as \"%s\", which does not parse back the same\n",
                 int(size), reinterpret_cast<const char*>(data), printed.c_str());
    std::abort();
  }
  // The socket API form carries the same address.
  sockaddr_storage storage{};
  const socklen_t len = parsed->to_sockaddr(storage);
  auto bridged = zk::SocketAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&storage), len);
  if (!bridged || *bridged != *parsed) {
    std::fprintf(stderr, "fuzz_address_parse: %s does not survive sockaddr\n", printed.c_str());
    std::abort();
  }
  return 0;
}
