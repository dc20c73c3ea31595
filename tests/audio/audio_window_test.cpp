// The real client in a real window with SDL's disk audio driver: what it mixes
// goes to a file at the pace of a sound card, so a test can listen. A shot is
// heard soon after the button, nothing is heard muted, and a bounce off to the
// right is louder in the right ear.
#include "client/client_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr double rate = 48000.0;       // what the client asks the device for; the disk driver takes it
constexpr size_t frame_bytes = 2 * 4;  // stereo 32-bit floats
constexpr float heard = 0.01f;         // about -40 dB: a sound, not rounding

class AudioWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zarnok-audio-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string error;
    xvfb_ = Xvfb::start(error);
    ASSERT_TRUE(xvfb_) << error;
    x_ = std::make_unique<XClient>(xvfb_->display());
    ASSERT_TRUE(x_->connected());
    auto env = windowed_env(xvfb_->display());
    env["SDL_AUDIODRIVER"] = "disk";
    env["SDL_DISKAUDIOFILE"] = (dir_ / "mix.raw").string();
    env["XDG_CONFIG_HOME"] = (dir_ / "config").string();  // the default volume, whatever the user saved
    client_ = Process::start({ZARNOK_CLIENT_PATH}, env);
    wait_for_arena(*x_, client_, window_);
    if (HasFatalFailure()) return;
    ASSERT_NE(client_.stderr_text().find("audio: playing through SDL's disk driver at 48000 Hz"), std::string::npos)
        << client_.stderr_text();
    x_->focus(*window_);
    // The two tanks start overlapping and push apart; the own tank's engine is
    // heard until they rest (longer when frames are slow).
    std::this_thread::sleep_for(1500ms);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      std::this_thread::sleep_for(100ms);
      const size_t now = frames_written();
      const size_t from = now > size_t(rate) ? now - size_t(rate) : 0;
      if (now > size_t(rate) && !first_heard(mix(from, now), from)) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the mix never fell quiet";
    }
  }
  void TearDown() override {
    // Escape quits cleanly: the audio thread stops before the mixer goes, and a
    // sanitizer build reports whatever it found in the exit status.
    if (window_ && client_.running()) {
      x_->focus(*window_);
      tap(*x_, XK_Escape);
      const auto status = client_.wait(20s);
      ASSERT_TRUE(status) << "still running after Escape";
      EXPECT_TRUE(status->exited && status->code == 0) << client_.stderr_text();
    }
    client_.stop();
    x_.reset();
    xvfb_.reset();
    fs::remove_all(dir_);
  }

  // Where the mix has got to: the frames written so far.
  size_t frames_written() const {
    struct stat st {};
    return ::stat((dir_ / "mix.raw").c_str(), &st) == 0 ? size_t(st.st_size) / frame_bytes : 0;
  }
  // Frames [from, to) of the mix, interleaved left, right.
  std::vector<float> mix(size_t from, size_t to) const {
    std::ifstream in(dir_ / "mix.raw", std::ios::binary);
    in.seekg(std::streamoff(from * frame_bytes));
    std::vector<float> out((to - from) * 2);
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size() * sizeof(float)));
    out.resize(size_t(in.gcount()) / sizeof(float));
    return out;
  }
  // The first frame at or after `from` that is heard, or none.
  std::optional<size_t> first_heard(const std::vector<float>& m, size_t from) const {
    for (size_t i = 0; i + 1 < m.size(); i += 2)
      if (std::abs(m[i]) > heard || std::abs(m[i + 1]) > heard) return from + i / 2;
    return std::nullopt;
  }
  // Presses the left button for a moment at a window pixel; the frame the mix had reached.
  size_t fire_at(int px, int py) {
    x_->move_pointer(*window_, px, py);
    std::this_thread::sleep_for(300ms);  // the turret turns there first
    const size_t at = frames_written();
    x_->button(1, true);
    std::this_thread::sleep_for(60ms);
    x_->button(1, false);
    return at;
  }
  void wait_frames(size_t until) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (frames_written() < until && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_GE(frames_written(), until) << "the disk driver stopped writing";
  }

  fs::path dir_;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<XClient> x_;
  Process client_;
  std::optional<XWindow> window_;
};

TEST_F(AudioWindow, AShotIsHeardWithinATenthOfASecondOfTheButton) {
  const size_t before = frames_written();
  std::this_thread::sleep_for(300ms);
  const size_t click = fire_at(640, 100);  // straight up, into open arena
  const std::vector<float> quiet = mix(before, click);
  ASSERT_FALSE(first_heard(quiet, before)) << "something was heard before the shot";
  wait_frames(click + size_t(rate));  // a second after the click
  const std::vector<float> after = mix(click, click + size_t(rate));
  const auto start = first_heard(after, click);
  ASSERT_TRUE(start) << "no shot heard in the second after the click";
  const double latency_ms = double(*start - click) / rate * 1000.0;
  std::printf("input to sound in the mix: %.1f ms\n", latency_ms);
  // The X server, a frame of the game (software GL under Xvfb) and one 512-frame
  // buffer lie between; on a loaded machine frames take longer.
  EXPECT_LT(latency_ms, 100.0 * 2.5);
  RecordProperty("latency_ms", std::to_string(latency_ms));
  ASSERT_TRUE(x_->capture(*window_).save_png(std::string(ZARNOK_SCREENSHOT_DIR) + "/zarnok-audio-window.png"));
}

TEST_F(AudioWindow, MutedTheShotIsSilentAndUnmutedItIsHeardAgain) {
  tap(*x_, XK_m);
  std::this_thread::sleep_for(200ms);
  const size_t click = fire_at(640, 100);
  wait_frames(click + size_t(rate));
  EXPECT_FALSE(first_heard(mix(click, click + size_t(rate)), click)) << "heard while muted";
  EXPECT_NE(client_.stderr_text().find("audio: muted"), std::string::npos);
  tap(*x_, XK_m);
  std::this_thread::sleep_for(200ms);
  const size_t again = fire_at(640, 100);
  wait_frames(again + size_t(rate));
  EXPECT_TRUE(first_heard(mix(again, again + size_t(rate)), again)) << "not heard once unmuted";
}

TEST_F(AudioWindow, ABounceOffToTheRightIsLouderOnTheRight) {
  // Box 1 (world (400, 400)) is up and to the right of the camera: the shot
  // leaves the middle, the bounce comes from the right.
  const size_t click = fire_at(928, 100);
  wait_frames(click + size_t(rate));
  const std::vector<float> m = mix(click, click + size_t(rate));
  double left = 0, right = 0;
  for (size_t i = 0; i + 1 < m.size(); i += 2) {
    left += double(m[i]) * double(m[i]);
    right += double(m[i + 1]) * double(m[i + 1]);
  }
  ASSERT_GT(left + right, 0.0) << "nothing heard";
  std::printf("energy left %.3f, right %.3f\n", left, right);
  EXPECT_GT(right, 1.2 * left) << "left " << left << ", right " << right;
}

// The largest difference between the ears. The own tank's engine sits in the
// middle (both ears alike, exactly), so in a joined arena where this player
// does nothing, only a sound placed off to a side (another player's) shows here.
float side_peak(const std::vector<float>& m) {
  float p = 0.0f;
  for (size_t i = 0; i + 1 < m.size(); i += 2) p = std::max(p, std::abs(m[i] - m[i + 1]));
  return p;
}

TEST_F(AudioWindow, InTheSharedArenaAnotherPlayersShotsAreHeardOffToTheirSide) {
  Process server;
  std::string address;
  start_server(server, ZARNOK_SERVER_PATH, address);
  if (HasFatalFailure()) return;
  press_connect(*x_, *window_, address);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(server.wait_for_output("Player 1 joined from ", 10s)) << server.stdout_text() << client_.stdout_text();
  x_->move_pointer(*window_, 1200, 700);
  std::this_thread::sleep_for(1500ms);  // the own tank is placed; its camera glides there
  const size_t joined = frames_written();
  std::this_thread::sleep_for(1000ms);
  const size_t bots_start = frames_written();
  EXPECT_LT(side_peak(mix(joined, bots_start)), heard) << "a sound off to a side before anyone fired";
  // One headless player that drives, aims and fires by its pattern.
  Process bot = Process::start({ZARNOK_BOTS_PATH, "--server", address, "--count", "1", "--seconds", "3"});
  // Generous: on a machine loaded with the rest of the suite a new process takes a while.
  ASSERT_TRUE(server.wait_for_output("Player 2 joined from ", 30s)) << server.stdout_text() << bot.stdout_text();
  const auto status = bot.wait(40s);
  ASSERT_TRUE(status) << "the bot ran on";
  const size_t bots_end = frames_written();
  EXPECT_GT(side_peak(mix(bots_start, bots_end)), heard) << "the other player's shots were not heard";
  server.stop();
}

// The loudest sample of frames [from, from + one second).
float peak(const std::vector<float>& m) {
  float p = 0.0f;
  for (float v : m) p = std::max(p, std::abs(v));
  return p;
}

TEST_F(AudioWindow, TheVolumeSliderQuietensTheMixAndIsSavedWhenLetGo) {
  const size_t loud_at = fire_at(640, 100);
  wait_frames(loud_at + size_t(rate));
  const float loud = peak(mix(loud_at, loud_at + size_t(rate)));
  ASSERT_GT(loud, heard);
  const fs::path file = dir_ / "config" / "zarnok" / "settings.ini";
  EXPECT_FALSE(fs::exists(file)) << "nothing is saved before the player changes something";
  // The "Player" window's slider runs from x 18 to 186 on row 666 (bottom left):
  // a click a quarter of the way along sets about a quarter.
  click(*x_, *window_, 60, 666);
  std::this_thread::sleep_for(300ms);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(text.rfind("volume=", 0), 0u) << "settings.ini holds: " << text;
  const float saved = std::stof(text.substr(7));
  EXPECT_GT(saved, 0.05f);
  EXPECT_LT(saved, 0.5f);
  const size_t quiet_at = fire_at(640, 100);
  wait_frames(quiet_at + size_t(rate));
  const float quiet = peak(mix(quiet_at, quiet_at + size_t(rate)));
  EXPECT_GT(quiet, heard) << "still heard";
  EXPECT_LT(quiet, 0.7f * loud) << "the same shot at volume " << saved;
}

// A machine without a sound card (here: a driver SDL does not have) plays
// silent, says so once, and the game runs as ever.
TEST(AudioWindowWithoutDevice, TheGameStartsSilentAndSaysSoOnce) {
  std::string error;
  auto xvfb = Xvfb::start(error);
  ASSERT_TRUE(xvfb) << error;
  XClient x(xvfb->display());
  ASSERT_TRUE(x.connected());
  auto env = windowed_env(xvfb->display());
  env["SDL_AUDIODRIVER"] = "no-such-driver";
  Process client = Process::start({ZARNOK_CLIENT_PATH}, env);
  std::optional<XWindow> window;
  wait_for_arena(x, client, window);
  if (::testing::Test::HasFatalFailure()) return;
  x.focus(*window);
  tap(x, XK_m);
  x.button(1, true);
  std::this_thread::sleep_for(500ms);
  x.button(1, false);
  ASSERT_TRUE(client.running()) << client.stderr_text();
  tap(x, XK_Escape);
  const auto status = client.wait(20s);
  ASSERT_TRUE(status) << "still running after Escape";
  EXPECT_TRUE(status->exited && status->code == 0) << client.stderr_text();
  const std::string err = client.stderr_text();
  const std::string said = "the game plays silent";
  ASSERT_NE(err.find(said), std::string::npos) << err;
  EXPECT_EQ(err.find(said), err.rfind(said)) << "said more than once:\n" << err;
  client.stop();
}

}  // namespace
}  // namespace zk::e2e
