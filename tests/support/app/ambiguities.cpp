/*
 * Compares the schedule's ambiguity report with the harmless list in both directions and turns
 * each mismatch into one readable line. Systems with undeclared access are appended too, whatever
 * the list says, so an empty result means all three checks found nothing.
 */
#include "support/app/ambiguities.h"

#include <fmt/core.h>

#include <algorithm>

namespace zk::test {

std::vector<std::string> unexplained_ambiguities(Schedule& schedule, const std::vector<HarmlessPair>& harmless) {
  std::vector<std::string> out;
  const std::vector<Ambiguity> found = schedule.ambiguities();
  // The stage must match, but the two names may come in either order, so a pair listed as (A, B)
  // also covers a reported (B, A).
  auto same = [](const Ambiguity& a, const HarmlessPair& h) {
    return a.stage == h.stage &&
           ((a.first == h.first && a.second == h.second) || (a.first == h.second && a.second == h.first));
  };
  for (const Ambiguity& a : found) {
    if (std::any_of(harmless.begin(), harmless.end(), [&](const HarmlessPair& h) { return same(a, h); })) continue;
    std::string types;
    for (const auto& t : a.types) types += (types.empty() ? "" : ", ") + t;
    out.push_back(
        fmt::format("{}: `{}` and `{}` both touch {} with no order between them", a.stage, a.first, a.second, types));
  }
  for (const HarmlessPair& h : harmless)
    if (std::none_of(found.begin(), found.end(), [&](const Ambiguity& a) { return same(a, h); }))
      out.push_back(fmt::format("{}: `{}` and `{}` are listed as harmless but are no longer ambiguous", h.stage,
                                h.first, h.second));
  for (const std::string& s : schedule.undeclared_access())
    out.push_back(fmt::format("{} does not say what it reads and writes", s));
  return out;
}

}  // namespace zk::test
