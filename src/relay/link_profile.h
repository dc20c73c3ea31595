// How one direction of a link treats each datagram: a delay with jitter, and
// chances of loss, duplication and reordering.
//
//   LinkProfile::parse("50ms+-10ms,loss=5%,dup=1%,reorder=1%")
//   LinkProfile::target()      that profile: the network the game must play well over
//   to_string()                the same text back, so a tool and a test can share it
//
// Jitter is uniform: each datagram waits delay + U(-jitter, +jitter). Jitter
// alone never reorders a flow (a datagram never leaves before the one sent
// before it, as on a real path); only the reorder chance does, so that figure
// means what it says.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zk {

struct LinkProfile {
  std::chrono::microseconds delay{0};   // mean one-way delay
  std::chrono::microseconds jitter{0};  // half-width of the uniform spread around it
  double loss = 0;                      // chance a datagram is dropped
  double duplicate = 0;                 // chance a datagram that gets through arrives twice
  double reorder = 0;                   // chance it is held back so that later ones overtake it

  // "50ms+-10ms,loss=5%,dup=1%,reorder=1%". Every part is optional and they may
  // come in any order; "" or "none" is a perfect link. Jitter wider than the
  // delay is refused: a datagram cannot arrive before it was sent, and clamping
  // it would move the mean away from what was asked.
  static Result<LinkProfile> parse(std::string_view text);
  static LinkProfile target();

  // How long a held-back datagram waits at most for a later one to overtake it:
  // one jitter width, and never less than 20 ms so that even a link without
  // jitter reorders at the usual game send rates.
  std::chrono::microseconds reorder_hold() const;

  std::string to_string() const;
  bool operator==(const LinkProfile&) const = default;
};

}  // namespace zk
