// Tests: the ambiguity report of an assembled app against the pairs an assembly
// has judged harmless, each with its reason.
#pragma once

#include "engine/schedule.h"

#include <string>
#include <vector>

namespace zk::test {

struct HarmlessPair {
  const char* stage;
  const char* first;
  const char* second;
  const char* why;
};

// The report's pairs that are not listed, and the listed pairs the report no
// longer finds (a stale reason hides the next real one), one line each.
std::vector<std::string> unexplained_ambiguities(Schedule& schedule, const std::vector<HarmlessPair>& harmless);

}  // namespace zk::test
