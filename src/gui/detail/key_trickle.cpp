#include "gui/detail/key_trickle.h"

#include <algorithm>

namespace zk {

namespace {

bool is_modifier(SDL_Scancode code) {
  switch (code) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI: return true;
    default: return false;
  }
}

}  // namespace

void KeyTrickle::push(const SDL_Event& event) {
  waiting_.push_back(event);
  flush();
}

void KeyTrickle::flush() {
  while (!waiting_.empty()) {
    const SDL_Event& e = waiting_.front();
    auto unseen = [&](const std::vector<SDL_Scancode>& keys) {
      return std::find(keys.begin(), keys.end(), e.key.keysym.scancode) != keys.end();
    };
    // The GUI keeps one down flag per key: a release and a press of one key in one
    // frame would look to it like a key still held, so either waits for the next.
    if (e.type == SDL_KEYUP && unseen(pressed_unseen_)) return;
    if (e.type == SDL_KEYDOWN && !e.key.repeat && unseen(released_unseen_)) return;
    // The GUI also reads the modifiers once a frame, as the last key handed over
    // left them: a key pressed this frame must be seen with the modifiers it was
    // pressed with. A chord whose modifier goes up before its key (xdotool's
    // Ctrl down, A down, Ctrl up, A up) would otherwise reach it as a plain A.
    if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && !e.key.repeat && is_modifier(e.key.keysym.scancode) &&
        std::any_of(pressed_unseen_.begin(), pressed_unseen_.end(), [](SDL_Scancode k) { return !is_modifier(k); }))
      return;
    if (e.type == SDL_KEYDOWN && !e.key.repeat) pressed_unseen_.push_back(e.key.keysym.scancode);
    if (e.type == SDL_KEYUP) released_unseen_.push_back(e.key.keysym.scancode);
    sink_(e);
    waiting_.pop_front();
  }
}

}  // namespace zk
