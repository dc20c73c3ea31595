#include "networking/print.h"

#include <fmt/format.h>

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

void vprintln(fmt::string_view f, fmt::format_args args) {
  fmt::memory_buffer line;
  fmt::vformat_to(fmt::appender(line), f, args);
  print_line(std::string_view(line.data(), line.size()));
}

}  // namespace zk
