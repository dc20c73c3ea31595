// The F3 overlay in the real window, with real X input on Xvfb: F3 shows it in
// the top-right corner, clear of the "Connection State" window, F3 again hides
// it; connected to the dev server it shows the network figures too.
#include "client_fixture.h"

#include <X11/keysym.h>

#include <string>

namespace zk::e2e {
namespace {

constexpr int connection_window_right = 360;  // the "Connection State" window's extent, with a margin

bool text_pixel(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }  // ImGui's white text

// White text pixels in the top rows (y < 320), left and right of the given column.
struct TextPixels {
  int left = 0, right = 0;
};
TextPixels text_pixels(const Screenshot& s, int column) {
  TextPixels n;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < s.width; ++x)
      if (text_pixel(s.at(x, y))) (x <= column ? n.left : n.right) += 1;
  return n;
}

// The leftmost column where `shown` has text that `hidden` has not, in the top
// rows; the width when there is none. The scene holds no white, and the
// Connection State window's own text is the same in both.
int leftmost_new_text(const Screenshot& hidden, const Screenshot& shown) {
  for (int x = 0; x < shown.width; ++x)
    for (int y = 0; y < 320; ++y)
      if (text_pixel(shown.at(x, y)) && !text_pixel(hidden.at(x, y))) return x;
  return shown.width;
}

class Overlay : public ClientWindow {
 protected:
  // Waits until the top-right text count satisfies `pred`; returns the last look.
  template <typename Pred>
  Screenshot wait_for(Pred pred) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    Screenshot s = shot();
    while (!pred(text_pixels(s, connection_window_right)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      s = shot();
    }
    return s;
  }
};

TEST_F(Overlay, F3ShowsItTopRightAndF3HidesIt) {
  x_->focus(*window_);
  std::this_thread::sleep_for(200ms);
  const Screenshot hidden = shot();
  const TextPixels before = text_pixels(hidden, connection_window_right);
  EXPECT_EQ(before.right, 0) << "off by default";
  ASSERT_GT(before.left, 50) << "the Connection State window should show its text";
  const std::vector<int> rows_before = button_rows(hidden, button_colour);

  tap(*x_, XK_F3);
  const Screenshot shown = wait_for([](TextPixels n) { return n.right > 100; });
  const TextPixels with = text_pixels(shown, connection_window_right);
  EXPECT_GT(with.right, 100) << "F3 should draw the overlay's figures";
  const int left = leftmost_new_text(hidden, shown);
  EXPECT_GT(left, connection_window_right) << "the overlay covers the Connection State window";
  EXPECT_GT(left, shown.width / 2) << "the overlay should sit in the right half";
  EXPECT_EQ(text_pixels(shown, connection_window_right).left, before.left) << "the Connection State window changed";
  EXPECT_EQ(button_rows(shown, button_colour), rows_before) << "the Connection State window changed";

  tap(*x_, XK_F3);
  const Screenshot again = wait_for([](TextPixels n) { return n.right == 0; });
  EXPECT_EQ(text_pixels(again, connection_window_right).right, 0) << "F3 again should hide it";
}

// Connected to the dev server, the overlay grows by the network rows; the look
// is saved for the README.
class ConnectedOverlay : public Overlay {
 protected:
  void SetUp() override {
    start_dev_server(server_, address_);
    if (HasFatalFailure()) return;
    Overlay::SetUp();
  }
  void TearDown() override {
    Overlay::TearDown();
    server_.stop();
  }
  Process server_;
  std::string address_;
};

TEST_F(ConnectedOverlay, ShowsTheServersFigures) {
  x_->focus(*window_);
  tap(*x_, XK_F3);
  const Screenshot alone = wait_for([](TextPixels n) { return n.right > 100; });
  const int frame_rows = text_pixels(alone, connection_window_right).right;
  ASSERT_GT(frame_rows, 100);

  press_connect(*x_, *window_, address_);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(client_.wait_for_output("Connected to server @ Some(NetworkServer { addr: " + address_ + " })", 10s))
      << client_.stdout_text() << client_.stderr_text();
  // The heartbeats give the round trip a few samples and the rates a second.
  std::this_thread::sleep_for(2500ms);
  const Screenshot connected = wait_for([&](TextPixels n) { return n.right > frame_rows * 2; });
  EXPECT_GT(text_pixels(connected, connection_window_right).right, frame_rows * 2)
      << "the server, RTT, loss, traffic and in-flight rows should show";
  EXPECT_TRUE(connected.save_png(std::string(ZARNOK_SCREENSHOT_DIR) + "/zarnok-overlay.png"));
}

}  // namespace
}  // namespace zk::e2e
