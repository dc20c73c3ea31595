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
    auto unseen = [&](const std::vector<SDL_Scancode>& keys) {
      return std::find(keys.begin(), keys.end(), e.key.keysym.scancode) != keys.end();
    };
    // The GUI keeps one down flag per key: a release and a press of one key in one
    // frame would look to it like a key still held, so either waits for the next.
    if (e.type == SDL_KEYUP && unseen(pressed_unseen_)) return;
    if (e.type == SDL_KEYDOWN && !e.key.repeat && unseen(released_unseen_)) return;
    if (e.type == SDL_KEYDOWN && !e.key.repeat) pressed_unseen_.push_back(e.key.keysym.scancode);
    if (e.type == SDL_KEYUP) released_unseen_.push_back(e.key.keysym.scancode);
    sink_(e);
    waiting_.pop_front();
  }
}

}  // namespace zk
