// The game's HUD in the real window (Xvfb, real X input): the client as a game
// build is (game_client_main.cpp) joins a scripted server over loopback UDP
// through its "Connection State" window; the server tells the rules, two
// players, a kill and the scores, and keeps sending snapshots. The kill shows
// top right; the scoreboard shows while Tab is held and goes when it is let go;
// the own tank destroyed goes from the picture, and a line says by whom.
#include "client_fixture.h"
#include "messages/messages.h"
#include "support/arena/game_fields.h"
#include "support/arena/scripted_arena_server.h"

#include <X11/keysym.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace zk::e2e {
namespace {

// The scripted server on a thread of its own: it answers the client and sends
// a snapshot every 20 ms once joined, like a game server's; the test only flips flags.
class GameServer {
 public:
  GameServer()
      : server_(arena_feature_snapshots | arena_feature_inputs | arena_feature_controls, test::declare_game_fields) {
    address_ = server_.address().to_string();
    thread_ = std::thread([this] { run(); });
  }
  ~GameServer() {
    stop_ = true;
    thread_.join();
  }
  const std::string& address() const { return address_; }
  bool joined() const { return joined_; }
  void kill_now() { kill_ = true; }
  // The own tank destroyed by Bob, as the server tells it.
  void destroy_own() { own_down_ = true; }

 private:
  void run() {
    uint32_t tick = 100;
    auto next_scores = Clock::now();
    bool told = false, own_down_told = false;
    while (!stop_) {
      server_.poll();
      if (server_.joined()) {
        joined_ = true;
        if (!told) {
          server_.send_reliable(GameRules{100, 25, 3000, 1500, -1500.0f, -1000.0f, 1500.0f, 1000.0f, 7});
          server_.send_reliable(PlayerInfo{1, PlayerInfo::Event::present, "Ann"});
          server_.send_reliable(PlayerInfo{2, PlayerInfo::Event::present, "Bob"});
          told = true;
        }
        if (kill_.exchange(false)) server_.send_reliable(Kill{2, 2});
        if (own_down_ && !own_down_told) {
          server_.send_reliable(Kill{2, 1});
          own_down_told = true;
        }
        if (Clock::now() >= next_scores) {
          server_.send_reliable(Scores{0, 0, {{1, 3, 1, 42}, {2, 1, 3, 57}}});
          next_scores = Clock::now() + std::chrono::seconds(1);
        }
        SnapshotState state{++tick, {server_.tank(1, {0.0f, 0.0f}, 1), server_.tank(2, {350.0f, -150.0f}, 2)}};
        server_.set(state.entities[0], "health", own_down_ ? 0.0f : 100.0f);
        server_.set(state.entities[1], "health", 50.0f);
        server_.send_snapshot(state, {.last_input_tick = 0, .player = 1, .your_tank = 1, .controls = {}});
      }
      std::this_thread::sleep_for(20ms);
    }
  }

  test::ScriptedArenaServer server_;
  std::string address_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, joined_{false}, kill_{false}, own_down_{false};
};

// The "Destroyed by ..." line's red, and the own tank's accent (player 1) in the middle.
bool red_text(Rgb c) { return c.r > 200 && c.g > 80 && c.g < 150 && c.b > 60 && c.b < 130; }
int red_pixels(const Screenshot& s) {
  int n = 0;
  for (int y = 100; y < 200; ++y)
    for (int x = 380; x < 900; ++x) n += red_text(s.at(x, y)) ? 1 : 0;
  return n;
}
int own_tank_pixels(const Screenshot& s, Rgb accent) {
  int n = 0;
  for (int y = 300; y < 420; ++y)
    for (int x = 580; x < 700; ++x) n += near(s.at(x, y), accent, 30) ? 1 : 0;
  return n;
}

bool white_text(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }

int text_pixels(const Screenshot& s, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += white_text(s.at(x, y)) ? 1 : 0;
  return n;
}

// Where the scoreboard sits (top middle, clear of the own tank's name) and the kill feed (top right).
int scoreboard_pixels(const Screenshot& s) { return text_pixels(s, 380, 50, 900, 250); }
int kill_feed_pixels(const Screenshot& s) { return text_pixels(s, 900, 0, s.width, 90); }

template <typename Pred>
Screenshot wait_for(XClient& x, XWindow w, Pred pred, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Screenshot s = x.capture(w);
  while (!pred(s) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    s = x.capture(w);
  }
  return s;
}

void save(const Screenshot& s, const char* what) {
  s.save_png(std::string(ZARNOK_SCREENSHOT_DIR) + "/zarnok-game-hud-" + what + ".png");
}

// The fixture's client is the game build here (ZARNOK_CLIENT_PATH names it).
class GameHud : public ClientWindow {
 protected:
  GameServer server_;
};

TEST_F(GameHud, KillFeedScoreboardWhileTabIsHeldAndTheOwnDestruction) {
  ASSERT_FALSE(HasFatalFailure());
  press_connect(*x_, *window_, server_.address());
  ASSERT_FALSE(HasFatalFailure());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!server_.joined() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(server_.joined()) << "no Join came; " << client_.stderr_text();
  // Click into the arena (clear of every window), so that the keys are the game's.
  x_->move_pointer(*window_, 1000, 650);
  std::this_thread::sleep_for(300ms);
  x_->focus(*window_);

  // Joined and settled: the names and bars drawn, no scoreboard and no feed yet.
  std::this_thread::sleep_for(1500ms);
  const Screenshot before = x_->capture(*window_);
  save(before, "joined");
  const int board_before = scoreboard_pixels(before);
  EXPECT_LT(kill_feed_pixels(before), 20) << "no kill yet";

  server_.kill_now();
  const Screenshot fed = wait_for(
      *x_, *window_, [](const Screenshot& s) { return kill_feed_pixels(s) > 60; }, 5s);
  EXPECT_GT(kill_feed_pixels(fed), 60) << "\"Bob was destroyed by their own bullet\" top right";

  x_->key_down(XK_Tab);
  const Screenshot held = wait_for(
      *x_, *window_, [&](const Screenshot& s) { return scoreboard_pixels(s) > board_before + 300; }, 5s);
  save(held, "scoreboard");
  EXPECT_GT(scoreboard_pixels(held), board_before + 300) << "the scoreboard while Tab is held";
  x_->key_up(XK_Tab);
  const Screenshot after = wait_for(
      *x_, *window_, [&](const Screenshot& s) { return scoreboard_pixels(s) < board_before + 100; }, 5s);
  EXPECT_LT(scoreboard_pixels(after), board_before + 100) << "gone once Tab is let go";

  // The own tank destroyed: gone from the middle, and the line that says by whom and for how long.
  const Rgb accent = before.at(640, 360);
  const int own_before = own_tank_pixels(before, accent);
  ASSERT_GT(own_before, 200) << "the own tank in the middle";
  server_.destroy_own();
  const Screenshot down = wait_for(
      *x_, *window_, [](const Screenshot& s) { return red_pixels(s) > 80; }, 5s);
  save(down, "destroyed");
  EXPECT_GT(red_pixels(down), 80) << "\"Destroyed by Bob - back in 3 s\"";
  // Its explosion (partly in its colour) fades within a second or so; the tank does not come back.
  const Screenshot gone = wait_for(
      *x_, *window_, [&](const Screenshot& s) { return own_tank_pixels(s, accent) < own_before / 10; }, 5s);
  EXPECT_LT(own_tank_pixels(gone, accent), own_before / 10) << "the destroyed own tank is not drawn";
}

}  // namespace
}  // namespace zk::e2e
