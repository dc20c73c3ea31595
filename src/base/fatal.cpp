#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace zk {

void fatal_message(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace zk
