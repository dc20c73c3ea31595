// Hands key and text events to the GUI no faster than it can see them. The GUI
// reads which keys are down once a frame, so a key pressed and released within
// one frame would be up again before it looked, and the press would be lost: a
// quick Ctrl+A, or any tap while frames are slow. Such a release waits for the
// GUI's next frame, and so does everything behind it, so the order holds. So
// does a press of a key released since the frame began: the GUI would take the
// release and the press for a key held down, and a second tap would be lost.
// And so does a modifier's press or release after another key's press in the
// same frame: the GUI reads the modifiers once a frame too, and would see that
// key with the modifiers as they were after it (Ctrl+A released Ctrl first,
// as xdotool sends it, became a plain A).
#pragma once

#include <SDL_events.h>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace zk {

class KeyTrickle {
 public:
  using Sink = std::function<void(const SDL_Event&)>;
  explicit KeyTrickle(Sink sink) : sink_(std::move(sink)) {}

  // A key or text event, as it is pumped.
  void push(const SDL_Event& event);
  // Before the GUI starts a frame: hands over what may go now.
  void flush();
  // After the GUI started a frame: it has seen every press handed over so far.
  void frame_seen() {
    pressed_unseen_.clear();
    released_unseen_.clear();
  }

  size_t waiting() const { return waiting_.size(); }

 private:
  Sink sink_;
  std::deque<SDL_Event> waiting_;
  std::vector<SDL_Scancode> pressed_unseen_;   // handed over since the GUI's frame began
  std::vector<SDL_Scancode> released_unseen_;  // likewise
};

}  // namespace zk
