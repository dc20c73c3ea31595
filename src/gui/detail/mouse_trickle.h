// Hands mouse button changes to the GUI one a frame, each where it happened.
// The GUI reads the pointer and the buttons once a frame, as they are then: a
// click whose release came and whose pointer moved on before the frame began
// was read where the pointer had gone, and lost (every click, while frames
// are slow). So each press and release waits for a frame of its own and is
// seen at the place of its event; with nothing waiting, the buttons are as
// the system has them now.
#pragma once

#include <SDL_events.h>

#include <array>
#include <deque>
#include <optional>

namespace zk {

class MouseTrickle {
 public:
  static constexpr int buttons = 3;  // left, right, middle: what the GUI reads
  struct Point {
    float x = 0, y = 0;
  };
  struct Frame {
    std::array<bool, buttons> down{};
    std::optional<Point> at;  // where the change handed over this frame happened
  };

  // A button event, as it is pumped (other buttons are not the GUI's).
  void push(const SDL_MouseButtonEvent& event);
  // Before the GUI's frame: what it sees; `now` the buttons as they are now.
  Frame next(const std::array<bool, buttons>& now);

  size_t waiting() const { return waiting_.size(); }

 private:
  struct Change {
    int button;
    bool down;
    Point at;
  };
  std::deque<Change> waiting_;
  std::array<bool, buttons> held_{};
};

}  // namespace zk
