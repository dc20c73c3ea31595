// The real client on a private Xvfb, for tests that look at its window.
#pragma once

#include "support/process/process.h"
#include "support/x11/screenshot.h"
#include "support/x11/x_client.h"
#include "support/x11/xvfb.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zk::e2e {

using namespace std::chrono_literals;

inline constexpr Rgb background{20, 23, 41};  // sRGB (0.08, 0.09, 0.16) in 8 bits
inline constexpr Rgb box_colour{38, 43, 63};  // the arena tint on a white texture

inline bool near(Rgb a, Rgb b, int tol = 1) {
  return std::abs(int(a.r) - int(b.r)) <= tol && std::abs(int(a.g) - int(b.g)) <= tol &&
         std::abs(int(a.b) - int(b.b)) <= tol;
}

// Real X input as a player gives it. The game and the GUI read key state once a
// frame, so every key is held across a few frames.
inline void tap(XClient& x, unsigned long keysym) {
  x.key_down(keysym);
  std::this_thread::sleep_for(80ms);
  x.key_up(keysym);
  std::this_thread::sleep_for(80ms);
}

// Clicks, then moves the pointer away so that no button is left in its hover colour.
inline void click(XClient& x, XWindow w, int px, int py) {
  x.move_pointer(w, px, py);
  std::this_thread::sleep_for(150ms);
  x.button(1, true);
  std::this_thread::sleep_for(100ms);
  x.button(1, false);
  std::this_thread::sleep_for(100ms);
  x.move_pointer(w, 1200, 700);
}

// Replaces the text of the "Connection State" window's address field, key by
// key (digits, dots and a colon, on Xvfb's US layout).
inline void type_address(XClient& x, XWindow w, const std::string& text) {
  click(x, w, 100, 130);  // the address field
  x.key_down(XK_Control_L);
  tap(x, XK_a);
  x.key_up(XK_Control_L);
  for (char ch : text) {
    ASSERT_TRUE(ch == '.' || ch == ':' || (ch >= '0' && ch <= '9')) << "no key for " << ch;
    if (ch == ':') x.key_down(XK_Shift_L);
    tap(x, ch == '.' ? XK_period : ch == ':' ? XK_semicolon : XK_0 + unsigned(ch - '0'));
    if (ch == ':') x.key_up(XK_Shift_L);
  }
}

// A server binary on a port the system picks; `address` is the one it listens on,
// from its first line.
inline void start_server(Process& server, const std::string& path, std::string& address,
                         std::vector<std::string> options = {}) {
  options.insert(options.begin(), path);
  options.push_back("127.0.0.1:0");
  server = Process::start(options);
  ASSERT_TRUE(server.wait_for_output("Listening on ", 10s)) << server.stderr_text();
  const std::string out = server.stdout_text();
  const size_t at = out.find("Listening on ") + 13;
  address = out.substr(at, out.find('\n', at) - at);
}

#ifdef ZARNOK_PLAIN_SERVER_PATH
inline void start_dev_server(Process& server, std::string& address) {
  start_server(server, ZARNOK_PLAIN_SERVER_PATH, address);
}
#endif

// The "Connection State" window: ImGui's default style places it at (60, 60) and
// stacks its rows; buttons are the only widgets in the button colour. The centres of
// the button runs in column 70 (inside each button's left padding), top to bottom.
inline std::vector<int> button_rows(const Screenshot& s, Rgb button_colour) {
  std::vector<int> centres;
  int start = -1;
  for (int y = 60; y < 420; ++y) {
    bool on = near(s.at(70, y), button_colour, 6);
    if (on && start < 0) start = y;
    if (!on && start >= 0) {
      if (y - start >= 10) centres.push_back((start + y) / 2);
      start = -1;
    }
  }
  return centres;
}

// ImGui's default button colour over its window background, in 8-bit sRGB.
inline constexpr Rgb button_colour{35, 69, 110};
// While not connected the first button ("Connect") sits on the fourth row; while
// connected the first ("Disconnect") sits on the second.
inline constexpr int connect_row = 153, disconnect_row = 113;

inline bool first_row_near(const std::vector<int>& rows, int want) {
  return !rows.empty() && std::abs(rows[0] - want) <= 3;
}

// Waits until the window's buttons satisfy `pred`; returns the last rows seen.
template <typename Pred>
std::vector<int> wait_for_buttons(XClient& x, XWindow w, Pred pred, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<int> rows;
  do {
    rows = button_rows(x.capture(w), button_colour);
    if (pred(rows)) break;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return rows;
}

// Types `address` into the "Connection State" window and presses Connect, as a
// player does.
inline void press_connect(XClient& x, XWindow w, const std::string& address) {
  auto rows = wait_for_buttons(
      x, w, [](auto& r) { return first_row_near(r, connect_row); }, 10s);
  ASSERT_TRUE(first_row_near(rows, connect_row)) << "no Connect button";
  type_address(x, w, address);
  if (::testing::Test::HasFatalFailure()) return;
  std::this_thread::sleep_for(200ms);
  click(x, w, 80, rows[0]);
}

// Starts the client on a private Xvfb of its own; `env` adds to (or overrides)
// its environment, e.g. an XDG_CONFIG_HOME of its own for a player's name.
inline void launch_client(std::unique_ptr<Xvfb>& xvfb, std::unique_ptr<XClient>& x, Process& client,
                          const std::map<std::string, std::string>& env = {}) {
  std::string error;
  xvfb = Xvfb::start(error);
  ASSERT_TRUE(xvfb) << error;
  x = std::make_unique<XClient>(xvfb->display());
  ASSERT_TRUE(x->connected());
  std::map<std::string, std::string> all = windowed_env(xvfb->display());
  for (const auto& [k, v] : env) all[k] = v;
  client = Process::start({ZARNOK_CLIENT_PATH}, all);
}

// Waits for the client's window, then (software GL is slow to start) until box 1
// is drawn where it rests while the camera is over the origin.
inline void wait_for_arena(XClient& x, Process& client, std::optional<XWindow>& window) {
  window = x.wait_for_window("Zarnok (", 30s);
  ASSERT_TRUE(window) << "no window; stderr: " << client.stderr_text();
  auto deadline = std::chrono::steady_clock::now() + 40s;
  while (!near(x.capture(*window).at(928, 72), box_colour)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the arena never appeared; " << client.stderr_text();
    std::this_thread::sleep_for(50ms);
  }
}

// 1280 × 720 shows 1777.8 × 1000 world units around the camera: 0.72 px per unit.
// Box 1 (centre (400, 400), 400 × 100) covers x 784..1071, y 36..107 while the camera
// rests over the origin.
class ClientWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    launch_client(xvfb_, x_, client_);
    if (HasFatalFailure()) return;
    wait_for_arena(*x_, client_, window_);
  }
  void TearDown() override {
    client_.stop();
    x_.reset();
    xvfb_.reset();
  }
  Screenshot shot() { return x_->capture(*window_); }

  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<XClient> x_;
  Process client_;
  std::optional<XWindow> window_;
};

#ifdef ZARNOK_SCREENSHOT_DIR
// One player of a test with several windows: a client on its own display, so
// that the keys held for one never reach another. Screenshots are saved as
// zarnok-<test>-<name>-<what>.png.
struct WindowPlayer {
  std::string test;
  std::string name;
  std::unique_ptr<Xvfb> xvfb;
  std::unique_ptr<XClient> x;
  Process client;
  std::optional<XWindow> window;

  Screenshot shot() { return x->capture(*window); }
  void save(const Screenshot& s, const std::string& what) const {
    s.save_png(std::string(ZARNOK_SCREENSHOT_DIR) + "/zarnok-" + test + "-" + name + "-" + what + ".png");
  }
  std::string output() const { return name + " printed:\n" + client.stdout_text() + client.stderr_text(); }
};
#endif

}  // namespace zk::e2e
