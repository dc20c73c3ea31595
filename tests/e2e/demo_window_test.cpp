// The platform layer as a user meets it: the demo binary in a real window on a
// private Xvfb, driven with XTest, read back with XGetImage.
#include "support/process/process.h"
#include "support/x11/screenshot.h"
#include "support/x11/x_client.h"
#include "support/x11/xvfb.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

namespace zk::e2e {
namespace {

using namespace std::chrono_literals;

constexpr Rgb background{20, 23, 41};  // sRGB (0.08, 0.09, 0.16) in 8 bits
constexpr Rgb red{255, 0, 0};
constexpr Rgb green{0, 255, 0};

// 1280 × 720 shows 1777.8 × 1000 world units: 0.72 pixels per unit, origin at the
// centre. The red square (200 × 200 at the origin) covers x 568..711, y 288..431;
// the green one (200 × 200 at (100, 100), drawn on top) covers x 640..783, y 216..359.

void write_png(const std::filesystem::path& file, int w, int h, const std::vector<uint8_t>& rgba) {
  std::filesystem::create_directories(file.parent_path());
  ASSERT_TRUE(stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4)) << file;
}

class DemoWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    assets_ = std::filesystem::temp_directory_path() / ("zk-e2e-assets-" + std::to_string(getpid()));
    // Opaque white, so the tint shows exactly; a nine-slice of nine grey levels.
    write_png(assets_ / "misc/rectangle.png", 8, 8, std::vector<uint8_t>(8 * 8 * 4, 255));
    std::vector<uint8_t> nine(768 * 768 * 4, 255);
    for (int y = 0; y < 768; ++y)
      for (int x = 0; x < 768; ++x)
        for (int c = 0; c < 3; ++c)
          nine[size_t(y * 768 + x) * 4 + size_t(c)] = uint8_t(40 + 20 * ((y / 256) * 3 + x / 256));
    write_png(assets_ / "ui/ui-nine-slice.png", 768, 768, nine);

    std::string error;
    xvfb_ = Xvfb::start(error);
    ASSERT_TRUE(xvfb_) << error;
    x_ = std::make_unique<XClient>(xvfb_->display());
    ASSERT_TRUE(x_->connected());
    demo_ = Process::start({ZARNOK_DEMO_PATH, "--assets", assets_.string()}, windowed_env(xvfb_->display()));
    ASSERT_TRUE(demo_.running());
    window_ = x_->wait_for_window("Zarnok (", 30s);
    ASSERT_TRUE(window_) << "no window; stderr: " << demo_.stderr_text();
    ASSERT_TRUE(demo_.wait_for_output("sprites ready", 30s)) << demo_.stderr_text();
    // The first frames can be slow (software GL compiles its shaders): wait until the
    // red square is on screen.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!(x_->capture(*window_).at(600, 400) == red)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the scene never appeared";
      std::this_thread::sleep_for(50ms);
    }
  }

  void TearDown() override {
    demo_.stop();
    x_.reset();
    xvfb_.reset();
    std::error_code ec;
    std::filesystem::remove_all(assets_, ec);
  }

  // The topmost row of column `x` that shows `colour`, or -1.
  static int first_row_with(const Screenshot& s, int x, Rgb colour) {
    for (int y = 0; y < s.height; ++y)
      if (s.at(x, y) == colour) return y;
    return -1;
  }

  std::filesystem::path assets_;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<XClient> x_;
  Process demo_;
  std::optional<XWindow> window_;
};

TEST_F(DemoWindow, OpensWithItsTitleAtTheLogicalSize) {
  EXPECT_EQ(x_->title(*window_), "Zarnok (engine demo)");
  WindowGeometry g = x_->geometry(*window_);
  EXPECT_EQ(g.width, 1280);
  EXPECT_EQ(g.height, 720);
}

TEST_F(DemoWindow, AsksTheWindowSystemForItsMinimumSize) {
  SizeHints hints = x_->size_hints(*window_);
  ASSERT_TRUE(hints.min_size);
  EXPECT_EQ(*hints.min_size, std::make_pair(180, 120));
  EXPECT_FALSE(hints.max_size);
}

TEST_F(DemoWindow, DrawsSpritesInZOrderOverTheExactClearColour) {
  Screenshot shot = x_->capture(*window_);
  ASSERT_EQ(shot.width, 1280);
  // For a person to look at.
  EXPECT_TRUE(shot.save_png(std::filesystem::path(ZARNOK_SCREENSHOT_DIR) / "e2e-demo-window.png"));
  struct Probe {
    int x, y;
    Rgb expected;
    const char* what;
  } probes[] = {
      {50, 700, background, "empty bottom-left"},     {640, 60, background, "empty top-centre"},
      {1250, 20, background, "empty top-right"},      {600, 400, red, "red square alone"},
      {700, 300, green, "green over red (larger z)"}, {760, 240, green, "green alone"},
      {280, 360, Rgb{0, 0, 255}, "blue square"},      {300, 108, Rgb{255, 255, 0}, "plain rectangle (no image)"},
  };
  for (const Probe& p : probes) {
    Rgb got = shot.at(p.x, p.y);
    EXPECT_EQ(got, p.expected) << p.what << " at (" << p.x << ", " << p.y << "): got " << int(got.r) << ","
                               << int(got.g) << "," << int(got.b);
  }
}

TEST_F(DemoWindow, SpriteEdgesAreHard) {
  Screenshot shot = x_->capture(*window_);
  ASSERT_EQ(shot.width, 1280);
  // Across the red square's left and right edges on row 400, and its bottom edge on
  // column 600: every pixel is either background or red, never a blend.
  struct Line {
    int x0, y0, dx, dy, n;
  } lines[] = {{556, 400, 1, 0, 24}, {700, 400, 1, 0, 24}, {600, 420, 0, 1, 24}};
  for (const Line& l : lines) {
    int reds = 0, backgrounds = 0;
    for (int i = 0; i < l.n; ++i) {
      Rgb px = shot.at(l.x0 + i * l.dx, l.y0 + i * l.dy);
      EXPECT_TRUE(px == red || px == background) << "blended pixel at (" << l.x0 + i * l.dx << ", " << l.y0 + i * l.dy
                                                 << "): " << int(px.r) << "," << int(px.g) << "," << int(px.b);
      reds += px == red;
      backgrounds += px == background;
    }
    EXPECT_GT(reds, 0);
    EXPECT_GT(backgrounds, 0);
  }
}

TEST_F(DemoWindow, EscapeEndsTheProcessWithStatusZeroWithinTwoSeconds) {
  x_->focus(*window_);
  x_->key_down(XK_Escape);
  x_->key_up(XK_Escape);
  auto status = demo_.wait(2s);
  ASSERT_TRUE(status) << "still running 2 s after Escape";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0) << demo_.stderr_text();
}

TEST_F(DemoWindow, TheWindowsCloseRequestEndsTheProcess) {
  x_->request_close(*window_);
  auto status = demo_.wait(2s);
  ASSERT_TRUE(status) << "still running 2 s after WM_DELETE_WINDOW";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0) << demo_.stderr_text();
}

TEST_F(DemoWindow, HoldingWMovesTheCameraUpSoTheSceneMovesDown) {
  x_->focus(*window_);
  int before = first_row_with(x_->capture(*window_), 600, red);
  ASSERT_GE(before, 0);
  x_->key_down(XK_w);
  std::this_thread::sleep_for(600ms);
  x_->key_up(XK_w);
  std::this_thread::sleep_for(300ms);
  int after = first_row_with(x_->capture(*window_), 600, red);
  // 300 units/s for about 0.6 s is about 130 pixels; allow for a slow machine.
  EXPECT_GT(after, before + 30) << "red top row before " << before << ", after " << after;
}

TEST_F(DemoWindow, CursorIsInLogicalPixelsFromTheBottomLeft) {
  struct Case {
    int x, y;  // window-relative, from the top-left, as X11 counts
    const char* seen;
  } cases[] = {
      {100, 200, "cursor 100.0 520.0"}, {1000, 50, "cursor 1000.0 670.0"}, {0, 719, "cursor 0.0 1.0"},
      {1279, 0, "cursor 1279.0 720.0"}, {1400, 900, "cursor none"},  // outside the window (the screen is larger)
  };
  for (const Case& c : cases) {
    x_->move_pointer(*window_, c.x, c.y);
    EXPECT_TRUE(demo_.wait_for_output(std::string(c.seen) + "\n", 5s)) << c.seen << "; got:\n" << demo_.stdout_text();
  }
}

TEST_F(DemoWindow, FramesArePacedAndTheLoopDoesNotSpinACore) {
  double cpu0 = demo_.cpu_seconds();
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  double cpu =
      (demo_.cpu_seconds() - cpu0) / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::string out = demo_.stdout_text();
  std::regex fps_line("fps (\\d+)");
  std::vector<int> fps;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), fps_line); it != std::sregex_iterator(); ++it)
    fps.push_back(std::stoi((*it)[1]));
  ASSERT_GE(fps.size(), 2u) << out;
  // The first second includes start-up; the rest are steady.
  for (size_t i = 1; i < fps.size(); ++i) EXPECT_LE(fps[i], 65) << "second " << i;
  RecordProperty("cpu_fraction_of_one_core", std::to_string(cpu));
  std::printf("demo: %.0f %% of one core, fps %d\n", cpu * 100.0, fps.back());
  // Software GL draws every pixel on the CPU, so only a busy spin is ruled out here.
  EXPECT_LT(cpu, 0.95);
}

TEST_F(DemoWindow, TheGuiDrawsOverTheSpritesAndTakesClicks) {
  // The demo's ImGui window sits at (980, 600), 200 × 70; a point in its body.
  const int bx = 1100, by = 650;
  ASSERT_NE(x_->capture(*window_).at(bx, by), background) << "no GUI window drawn";
  // Its title bar's collapse arrow: clicking it folds the body away.
  x_->move_pointer(*window_, 991, 609);
  std::this_thread::sleep_for(200ms);
  x_->button(1, true);
  std::this_thread::sleep_for(100ms);
  x_->button(1, false);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (x_->capture(*window_).at(bx, by) != background) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the click did not reach the GUI";
    std::this_thread::sleep_for(50ms);
  }
}

TEST(NoDisplay, ExitsWithStatusOneNamingTheCause) {
  // A display number with no server behind it.
  int n = 4242;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) ++n;
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"DISPLAY unset", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
      {"DISPLAY with no server", {{"DISPLAY", ":" + std::to_string(n)}, {"WAYLAND_DISPLAY", ""}}},
  };
  for (const Case& c : cases) {
    auto env = windowed_env("");
    for (const auto& [k, v] : c.env) env[k] = v;
    Process demo = Process::start({ZARNOK_DEMO_PATH}, env);
    auto status = demo.wait(20s);
    ASSERT_TRUE(status) << c.what << ": still running";
    EXPECT_TRUE(status->exited) << c.what;
    EXPECT_EQ(status->code, 1) << c.what;
    std::string err = demo.stderr_text();
    EXPECT_NE(err.find("zarnok: cannot open a window: "), std::string::npos) << c.what << ": " << err;
    // The cause follows the prefix on the same line.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, std::regex("cannot open a window: ([^\n]*)"))) << err;
    EXPECT_NE(m[1].str().find("DISPLAY"), std::string::npos) << c.what << ": " << err;
    std::printf("%s: %s", c.what, err.c_str());
  }
}

}  // namespace
}  // namespace zk::e2e
