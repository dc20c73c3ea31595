/*
 * Queues button changes with their positions and releases one per call to next, which the GUI's
 * frame start calls.
 */
#include "gui/detail/mouse_trickle.h"

namespace zk {

namespace {

int gui_button(Uint8 sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
  }
}

}  // namespace

void MouseTrickle::push(const SDL_MouseButtonEvent& event) {
  const int b = gui_button(event.button);
  if (b < 0) return;
  waiting_.push_back({b, event.state == SDL_PRESSED, {float(event.x), float(event.y)}});
}

MouseTrickle::Frame MouseTrickle::next(const std::array<bool, buttons>& now) {
  // A press and release queued together give down, then up, on two calls, whatever `now` says.
  if (waiting_.empty()) {
    held_ = now;
    return {held_, std::nullopt};
  }
  const Change c = waiting_.front();
  waiting_.pop_front();
  held_[size_t(c.button)] = c.down;
  return {held_, c.at};
}

}  // namespace zk
