/*
 * Lets one line per kind and source through in each period and counts the others in that pair's
 * entry. The count leaves with the next admitted line or through report_expired, whichever comes
 * first. Both then reset or erase the entry, so no count is reported twice.
 */
#include "transport/log_limiter.h"

namespace zk {

std::optional<LogLimiter::Admitted> LogLimiter::admit(const char* kind, const SocketAddress& source, Instant now) {
  Key key{kind, source};
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= max_sources_) {
      // Make room from entries that have nothing to report; else share one entry.
      std::erase_if(entries_,
                    [&](const auto& e) { return e.second.suppressed == 0 && now - e.second.window_start >= period_; });
      if (entries_.size() >= max_sources_) key.source.reset();
    }
    // Once the shared entry exists, try_emplace returns it unchanged, and its window limits all
    // overflow sources of this kind together.
    auto [at, created] = entries_.try_emplace(key, Entry{now, 0});
    if (created) return Admitted{};
    it = at;
  }
  Entry& e = it->second;
  if (now - e.window_start < period_) {
    ++e.suppressed;
    return std::nullopt;
  }
  Admitted admitted{e.suppressed};
  e = Entry{now, 0};
  return admitted;
}

void LogLimiter::report_expired(Instant now, const Report& report) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry& e = it->second;
    if (now - e.window_start < period_) {
      ++it;
      continue;
    }
    if (e.suppressed > 0) report(it->first.kind, it->first.source, e.suppressed);
    it = entries_.erase(it);
  }
}

}  // namespace zk
