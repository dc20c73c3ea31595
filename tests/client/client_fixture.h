// The real client on a private Xvfb, for tests that look at its window.
#pragma once

#include "harness/process.h"
#include "harness/screenshot.h"
#include "harness/x_client.h"
#include "harness/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace zk::e2e {

using namespace std::chrono_literals;

inline constexpr Rgb background{20, 23, 41};  // sRGB (0.08, 0.09, 0.16) in 8 bits
inline constexpr Rgb box_colour{38, 43, 63};   // the arena tint on a white texture

inline bool near(Rgb a, Rgb b, int tol = 1) {
  return std::abs(int(a.r) - int(b.r)) <= tol && std::abs(int(a.g) - int(b.g)) <= tol &&
         std::abs(int(a.b) - int(b.b)) <= tol;
}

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

// 1280 × 720 shows 1777.8 × 1000 world units around the camera: 0.72 px per unit.
// Box 1 (centre (400, 400), 400 × 100) covers x 784..1071, y 36..107 while the camera
// rests over the origin.
class ClientWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    xvfb_ = Xvfb::start(error);
    ASSERT_TRUE(xvfb_) << error;
    x_ = std::make_unique<XClient>(xvfb_->display());
    ASSERT_TRUE(x_->connected());
    client_ = Process::start({ZARNOK_CLIENT_PATH}, windowed_env(xvfb_->display()));
    window_ = x_->wait_for_window("Zarnok (", 30s);
    ASSERT_TRUE(window_) << "no window; stderr: " << client_.stderr_text();
    // Software GL is slow to start: wait until box 1 is drawn.
    auto deadline = std::chrono::steady_clock::now() + 40s;
    while (!near(x_->capture(*window_).at(928, 72), box_colour)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the arena never appeared; " << client_.stderr_text();
      std::this_thread::sleep_for(50ms);
    }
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

}  // namespace zk::e2e
