#include "gui/detail/key_trickle.h"

#include <algorithm>

namespace zk {

void KeyTrickle::push(const SDL_Event& event) {
  waiting_.push_back(event);
  flush();
}

void KeyTrickle::flush() {
  while (!waiting_.empty()) {
    const SDL_Event& e = waiting_.front();
    if (e.type == SDL_KEYUP &&
        std::find(pressed_unseen_.begin(), pressed_unseen_.end(), e.key.keysym.scancode) != pressed_unseen_.end())
      return;
    if (e.type == SDL_KEYDOWN && !e.key.repeat) pressed_unseen_.push_back(e.key.keysym.scancode);
    sink_(e);
    waiting_.pop_front();
  }
}

}  // namespace zk
