// Rate limit for log lines that outside traffic can trigger: a flood of bad
// datagrams must not turn into a flood of writes to standard error.
//
//   LogLimiter limiter;
//   if (auto n = limiter.admit("bad header", source, now)) log::error("... {}", n->suppressed ...);
//   limiter.report_expired(now, write)   // summaries of what was held back
//
// Per kind and source, the first line of each second is written; the rest are
// counted, and the count is reported with the next line that is written (or by
// report_expired once the second is over). The table of sources is bounded:
// past `max_sources`, all further sources share one entry.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>

#include "transport/address.h"
#include "transport/settings.h"

namespace zk {

class LogLimiter {
 public:
  struct Admitted {
    size_t suppressed = 0;  // lines of this kind and source held back before this one
  };
  using Report = std::function<void(const char* kind, const std::optional<SocketAddress>& source, size_t suppressed)>;

  LogLimiter() = default;
  LogLimiter(Clock::duration period, size_t max_sources) : period_(period), max_sources_(max_sources) {}

  // `kind` must outlive the limiter (a string literal): entries key on its address.
  std::optional<Admitted> admit(const char* kind, const SocketAddress& source, Instant now);
  // Reports (and forgets) the entries whose second is over and that held lines back.
  void report_expired(Instant now, const Report& report);
  size_t entries() const { return entries_.size(); }

 private:
  struct Key {
    const char* kind;
    std::optional<SocketAddress> source;  // none: the shared overflow entry
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept {
      return std::hash<const void*>{}(k.kind) ^ (k.source ? k.source->hash() * 31 : 0);
    }
  };
  struct Entry {
    Instant window_start;
    size_t suppressed = 0;
  };

  Clock::duration period_ = std::chrono::seconds(1);
  size_t max_sources_ = 256;
  std::unordered_map<Key, Entry, KeyHash> entries_;
};

}  // namespace zk
