#include "networking/print.h"

#include <cstdio>

namespace zk {

void print_line(std::string_view line) {
  // One locked write per line: lines from different threads never interleave.
  flockfile(stdout);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  funlockfile(stdout);
}

}  // namespace zk
