// What the joined client really lost, both ways, for the F3 overlay's loss row.
//
//   SnapshotLoss  down: snapshots missing from the sequence (the body's
//                 `sequence`, 1, 2, 3... per client). The server numbers every
//                 snapshot it makes but, while a player's view does not change,
//                 sends only one header-only snapshot in four: after a
//                 header-only one, the next three missing are its thinning,
//                 not loss. Duplicates count once; a late one mends its loss.
//                 Where the thinning and a loss meet, the count is the least
//                 that was lost.
//   InputLoss     up: of the ticks the server applied an input for, those whose
//                 own frame had not come (Scores.inputs_missing against
//                 inputs_applied), as the deltas between two Scores tell.
//
// Both over the last `window` (10 s, as the transport's figure).
#pragma once

#include "transport/settings.h"

#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace zk {

class SnapshotLoss {
 public:
  static constexpr auto window = std::chrono::seconds(10);

  // A snapshot body of `sequence` came; `quiet` when it was header-only.
  void on_snapshot(uint32_t sequence, bool quiet, Instant now);
  // Lost against made (received and lost), in percent, over the window; 0 before any.
  double percent(Instant now);
  uint64_t lost() const { return lost_; }
  uint64_t received() const { return received_; }

 private:
  struct Span {
    Instant at{};
    uint32_t received = 0;
    uint32_t lost = 0;
  };
  Span& span(Instant now);

  std::deque<Span> spans_;  // one a second, oldest first
  uint32_t newest_ = 0;     // 0: none yet (sequences start at 1)
  bool newest_quiet_ = false;
  std::bitset<256> seen_;  // of the sequences (newest - 256, newest]
  uint64_t lost_ = 0, received_ = 0;
};

class InputLoss {
 public:
  static constexpr auto window = std::chrono::seconds(10);

  void on_scores(uint32_t inputs_applied, uint32_t inputs_missing, Instant now);
  // Missing against applied, in percent, over the window; none without two
  // Scores in it (a server that sends none, or not lately).
  std::optional<double> percent(Instant now);

 private:
  struct Delta {
    Instant at{};
    uint32_t applied = 0;
    uint32_t missing = 0;
  };
  std::deque<Delta> deltas_;
  std::optional<Delta> last_;  // the totals of the last Scores
};

}  // namespace zk
