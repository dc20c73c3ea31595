// The relay's link profile, as typed on its command line, on any text.
// Invariants: parsing never crashes; what parses keeps its chances within 0..1
// and its jitter within the delay; it prints as text that parses back to the
// same delays, and that text prints the same again.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "relay/link_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = zk::LinkProfile::parse(text);
  if (!parsed) return 0;
  const zk::LinkProfile& p = *parsed;
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "fuzz_link_profile: \"%.*s\" (%s): %s\n", int(size), reinterpret_cast<const char*>(data),
                 p.to_string().c_str(), what);
    std::abort();
  };
  for (double chance : {p.loss, p.duplicate, p.reorder}) {
    if (!(chance >= 0 && chance <= 1)) fail("a chance outside 0..1");
  }
  if (p.delay.count() < 0 || p.jitter.count() < 0 || p.jitter > p.delay) fail("a negative delay or too wide a jitter");
  const std::string printed = p.to_string();
  const auto again = zk::LinkProfile::parse(printed);
  if (!again) fail("its text does not parse");
  if (again->delay != p.delay || again->jitter != p.jitter) fail("its text reads back as other delays");
  if (again->to_string() != printed) fail("its text prints otherwise the second time");
  return 0;
}
