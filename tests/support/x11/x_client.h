// The test's own connection to the X server: finds the program's window, drives it
// with XTest keys and pointer, reads its pixels and window-manager hints.
//
//   XClient x(xvfb->display());
//   auto win = x.wait_for_window("Zarnok (", 10s);
//   x.key_down(XK_w); ...; x.key_up(XK_w);
//   x.move_pointer(*win, 100, 200);          // window-relative, from its top-left
//   Screenshot shot = x.capture(*win);
#pragma once

#include "support/x11/screenshot.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;

namespace zk::e2e {

using XWindow = unsigned long;

struct WindowGeometry {
  int x = 0, y = 0;  // of the top-left, on the root window
  int width = 0, height = 0;
};

struct SizeHints {
  std::optional<std::pair<int, int>> min_size;
  std::optional<std::pair<int, int>> max_size;
};

class XClient {
 public:
  explicit XClient(const std::string& display);
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  ~XClient();

  bool connected() const { return display_ != nullptr; }

  // A viewable window whose title starts with `prefix`, waiting at most `limit`.
  std::optional<XWindow> wait_for_window(const std::string& prefix, std::chrono::milliseconds limit);
  std::string title(XWindow w);
  WindowGeometry geometry(XWindow w);
  SizeHints size_hints(XWindow w);

  // Gives `w` the keyboard focus (there is no window manager to do it).
  void focus(XWindow w);
  void key_down(unsigned long keysym);
  void key_up(unsigned long keysym);
  // Every (keysym, down) back to back with one flush at the end, as `xdotool
  // key` sends a group of a chord: they reach the program within a millisecond.
  void keys_at_once(const std::vector<std::pair<unsigned long, bool>>& events);
  // A press and release of `button` back to back, as `xdotool click` sends them.
  void click_at_once(unsigned int button);
  void move_pointer(XWindow w, int x, int y);
  void button(unsigned int button, bool down);
  // What a window manager's close button does: a WM_DELETE_WINDOW message.
  void request_close(XWindow w);

  Screenshot capture(XWindow w);

 private:
  Display* display_ = nullptr;
};

}  // namespace zk::e2e
