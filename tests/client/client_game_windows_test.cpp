// The game as two players meet it: two real clients, each on its own Xvfb and
// named in its own settings file, joined to the real zarnok-server (the game
// on) through their "Connection State" windows with real X input. Ann aims at
// Bob's tank with the pointer and holds the left button until the server says
// Bob is destroyed; both see it top right, Bob sees who did it, Ann's
// scoreboard (Tab held) lists both. Then the server stalls for 3 s: both come
// back by themselves with their tanks and scores.
#include "arena_picture.h"
#include "client_fixture.h"
#include "colors/entity_color.h"
#include "support/app/sanitized.h"

#include <X11/keysym.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zk::e2e {
namespace {

using test::sanitized;

// A player with its own settings folder (XDG_CONFIG_HOME), where its name is.
struct Player : WindowPlayer {
  std::filesystem::path config;
};

// HSL of an 8-bit colour: hue in degrees, saturation and lightness in [0, 1].
struct Hsl {
  float h = 0, s = 0, l = 0;
};
Hsl hsl(Rgb c) {
  const float r = c.r / 255.0f, g = c.g / 255.0f, b = c.b / 255.0f;
  const float hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
  Hsl out;
  out.l = (hi + lo) / 2;
  if (d <= 0.0f) return out;
  out.s = d / (1.0f - std::abs(2.0f * out.l - 1.0f));
  if (hi == r) out.h = 60.0f * std::fmod((g - b) / d + 6.0f, 6.0f);
  else if (hi == g) out.h = 60.0f * ((b - r) / d + 2.0f);
  else out.h = 60.0f * ((r - g) / d + 4.0f);
  return out;
}
float hue_apart(float a, float b) {
  const float d = std::abs(a - b);
  return std::min(d, 360.0f - d);
}

// Where the HUD and the windows draw, never a tank to aim at: the connection
// window top left, the player window low left, the kill feed top right, the
// comings and goings low in the middle, and the own tank (ringed in its own
// colour) at the centre.
constexpr Rect not_arena[] = {
    {0, 0, 420, 330}, {0, 590, 290, 720}, {900, 0, 1280, 110}, {380, 560, 900, 720}, {580, 300, 700, 420}};

// The middle of the pixels drawn in player `number`'s hue (its tank's accents,
// which keep their hue at every shade; no panel comes within 16° of it), or
// nothing if too few show.
std::optional<std::pair<int, int>> find_tank(const Screenshot& s, uint8_t number) {
  const float want = player_hue(number);
  long sx = 0, sy = 0, n = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      bool skip = false;
      for (const Rect& r : not_arena) skip = skip || r.contains(x, y);
      if (skip) continue;
      const Hsl c = hsl(s.at(x, y));
      if (c.s > 0.5f && c.l > 0.15f && c.l < 0.85f && hue_apart(c.h, want) < 8.0f) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  if (n < 40) return std::nullopt;
  return std::pair{int(sx / n), int(sy / n)};
}

// The HUD's text: white, or the yellow of lines about the own player.
bool white_text(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }
bool yellow_text(Rgb c) { return c.r > 200 && c.g > 170 && c.g < 235 && c.b < 120; }
bool hud_text(Rgb c) { return white_text(c) || yellow_text(c); }
// The "Destroyed by ..." line's red.
bool red_text(Rgb c) { return c.r > 200 && c.g > 80 && c.g < 150 && c.b > 60 && c.b < 130; }

template <typename Pred>
int count(const Screenshot& s, Rect r, Pred pred) {
  int n = 0;
  for (int y = r.y0; y < std::min(r.y1, s.height); ++y)
    for (int x = r.x0; x < std::min(r.x1, s.width); ++x) n += pred(s.at(x, y)) ? 1 : 0;
  return n;
}

constexpr Rect kill_feed{900, 0, 1280, 100};        // top right
constexpr Rect destroyed_line{380, 100, 900, 200};  // top middle, a fifth down
constexpr Rect scoreboard{380, 50, 900, 250};       // top middle, from 60 px down

// The lines of text `held` shows in `area` that `plain` (the same view a
// moment apart) does not: runs of pixel rows holding new text pixels, a glyph
// tall at least. Returns how many, and how many of them are in the own yellow.
struct Lines {
  int all = 0, yellow = 0;
};
Lines new_text_lines(const Screenshot& held, const Screenshot& plain, Rect area) {
  Lines out;
  int start = -1, yellow = 0, gap = 0;
  auto close = [&](int end) {
    if (start >= 0 && end - start >= 6) {
      ++out.all;
      if (yellow > 10) ++out.yellow;
    }
    start = -1;
    yellow = 0;
  };
  for (int y = area.y0; y < area.y1; ++y) {
    int n = 0, ny = 0;
    for (int x = area.x0; x < area.x1; ++x) {
      const Rgb c = held.at(x, y);
      if (hud_text(c) && !hud_text(plain.at(x, y))) {
        ++n;
        ny += yellow_text(c) ? 1 : 0;
      }
    }
    if (n >= 2) {
      if (start < 0) start = y;
      yellow += ny;
      gap = 0;
    } else if (start >= 0 && ++gap > 2) {
      close(y - gap);
    }
  }
  close(area.y1);
  return out;
}

template <typename Pred>
Screenshot wait_for(Player& p, Pred pred, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Screenshot s = p.shot();
  while (!pred(s) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    s = p.shot();
  }
  return s;
}

// The client's log (its info lines go to stderr), as Process::wait_for_output reads stdout.
bool wait_for_log(const Process& p, const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (p.stderr_text().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class GameWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two windows and a server on two cores: the plain pass's (as the
    // two-window arena test); the HUD has its own test under the sanitizers.
    if (sanitized) GTEST_SKIP() << "a multi-player run is the plain pass's";
    start_server(server_, ZARNOK_SERVER_PATH, address_);
    if (HasFatalFailure()) return;
    std::string scratch = (std::filesystem::temp_directory_path() / "zarnok-game-windows-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(scratch.data()));
    scratch_ = scratch;
    a_.test = b_.test = "game-windows";
    a_.name = "Ann";
    b_.name = "Bob";
    for (Player* p : {&a_, &b_}) {
      // The name as the "Player" window saves it.
      p->config = scratch_ / p->name;
      std::filesystem::create_directories(p->config / "zarnok");
      std::ofstream(p->config / "zarnok" / "settings.ini") << "name=" << p->name << "\n";
    }
    // Both start before either is waited for: software GL is slow to start.
    for (Player* p : {&a_, &b_}) {
      launch_client(p->xvfb, p->x, p->client, {{"XDG_CONFIG_HOME", p->config.string()}});
      if (HasFatalFailure()) return;
    }
    for (Player* p : {&a_, &b_}) {
      wait_for_arena(*p->x, p->client, p->window);
      if (HasFatalFailure()) return;
    }
  }
  void TearDown() override {
    if (server_.pid() > 0) ::kill(server_.pid(), SIGCONT);  // a stall cut short by a failure
    for (Player* p : {&a_, &b_}) {
      p->client.stop();
      p->x.reset();
      p->xvfb.reset();
    }
    server_.stop();
    std::error_code ignored;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
  }

  // Presses Connect in `p`'s window; the server names it player `number`.
  void join(Player& p, int number) {
    press_connect(*p.x, *p.window, address_);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p.client.wait_for_output("Got Announce(", 10s)) << p.output();
    ASSERT_TRUE(server_.wait_for_output("Player " + std::to_string(number) + " joined from ", 5s))
        << p.name << " never joined; server printed:\n"
        << server_.stdout_text() << p.output();
    // Off every window, so that the keys and the button are the game's.
    p.x->move_pointer(*p.window, 1000, 650);
    std::this_thread::sleep_for(200ms);
    p.x->focus(*p.window);
  }

  // Holds Tab in `p`'s window and returns the lines the scoreboard adds.
  Lines scoreboard_lines(Player& p, const std::string& what) {
    const Screenshot plain = p.shot();
    p.x->key_down(XK_Tab);
    const Screenshot held = wait_for(
        p, [&](const Screenshot& s) { return new_text_lines(s, plain, scoreboard).all >= 3; }, 5s);
    p.x->key_up(XK_Tab);
    p.save(held, what);
    return new_text_lines(held, plain, scoreboard);
  }

  Process server_;
  std::string address_;
  std::filesystem::path scratch_;
  Player a_, b_;
};

TEST_F(GameWindows, AnnDestroysBobBothSeeItTheScoreboardListsBothAndBothComeBackAfterAStall) {
  join(a_, 1);
  if (HasFatalFailure()) return;
  join(b_, 2);
  if (HasFatalFailure()) return;
  // Each is told the other's name, as its settings file gave it.
  EXPECT_TRUE(a_.client.wait_for_output("\"Bob\")", 5s)) << a_.output();
  EXPECT_TRUE(b_.client.wait_for_output("\"Ann\")", 5s)) << b_.output();

  // Settled: names and health bars over both tanks, no kill yet.
  std::this_thread::sleep_for(1500ms);
  const Screenshot a_before = a_.shot();
  const Screenshot b_before = b_.shot();
  a_.save(a_before, "joined");
  b_.save(b_before, "joined");
  auto aim = find_tank(a_before, 2);
  ASSERT_TRUE(aim) << "Bob's tank is not in Ann's window (see zarnok-game-windows-Ann-joined.png)";

  // Ann holds the button on Bob's tank; every second the aim follows it, as
  // the hits push it (the first may land while it is still protected).
  a_.x->move_pointer(*a_.window, aim->first, aim->second);
  std::this_thread::sleep_for(150ms);
  a_.x->button(1, true);
  const auto firing_deadline = std::chrono::steady_clock::now() + 20s;
  bool destroyed = false;
  while (!(destroyed = server_.wait_for_output("Ann destroyed Bob", 1s)) &&
         std::chrono::steady_clock::now() < firing_deadline) {
    if (auto seen = find_tank(a_.shot(), 2)) {
      aim = seen;
      a_.x->move_pointer(*a_.window, aim->first, aim->second);
    }
  }
  a_.x->button(1, false);
  a_.x->move_pointer(*a_.window, 1000, 650);
  ASSERT_TRUE(destroyed) << "last aimed at (" << aim->first << ", " << aim->second << "); server printed:\n"
                         << server_.stdout_text();

  // Bob: "Destroyed by Ann — back in 3 s", top middle in red, for the 3 s.
  const int red_before = count(b_before, destroyed_line, red_text);
  const Screenshot b_down = wait_for(
      b_, [&](const Screenshot& s) { return count(s, destroyed_line, red_text) > red_before + 80; }, 2500ms);
  b_.save(b_down, "destroyed");
  EXPECT_GT(count(b_down, destroyed_line, red_text), red_before + 80) << "no \"Destroyed by Ann\" line";

  // Both: the kill top right (yellow, as it is about each of them).
  for (auto [p, before] : {std::pair{&a_, &a_before}, std::pair{&b_, &b_before}}) {
    SCOPED_TRACE(p->name);
    const int feed_before = count(*before, kill_feed, hud_text);
    const Screenshot fed = wait_for(
        *p, [&](const Screenshot& s) { return count(s, kill_feed, hud_text) > feed_before + 60; }, 4s);
    p->save(fed, "kill-feed");
    EXPECT_GT(count(fed, kill_feed, hud_text), feed_before + 60) << "no kill line top right";
    EXPECT_TRUE(p->client.wait_for_output("Got Kill(1 -> 2)", 2s)) << p->output();
  }

  // The score the scoreboard shows is the server's: one kill, Ann's of Bob,
  // and nothing else destroyed. Pixels cannot read its digits; they can count
  // its lines: the header, Ann's own (yellow) and Bob's.
  const Lines board = scoreboard_lines(a_, "scoreboard");
  EXPECT_GE(board.all, 3) << "the header and a row for each player";
  EXPECT_EQ(board.yellow, 1) << "one row is Ann's own";
  EXPECT_TRUE(server_.wait_for_output("Bob respawned", 5s)) << server_.stdout_text();
  EXPECT_EQ(occurrences(server_.stdout_text(), "destroyed"), 1u) << server_.stdout_text();

  // The server stalls for 3 s: both clients lose it and come back by
  // themselves, to the tanks and scores the server kept.
  const Screenshot a_playing = a_.shot();
  ASSERT_EQ(::kill(server_.pid(), SIGSTOP), 0);
  const auto stopped = std::chrono::steady_clock::now();
  // The client gives up on a server silent for 2 s: "Connection lost —
  // reconnecting…" and Connect and Cancel in its window while it tries again.
  std::this_thread::sleep_for(1500ms);
  auto rows = wait_for_buttons(
      *a_.x, *a_.window, [](auto& r) { return first_row_near(r, connect_row) && r.size() >= 2; }, 1s);
  a_.save(a_.shot(), "stalled");
  EXPECT_TRUE(first_row_near(rows, connect_row) && rows.size() >= 2)
      << "Ann's window should show the lost connection and the try again (Connect, Cancel)";
  std::this_thread::sleep_until(stopped + 3s);
  ASSERT_EQ(::kill(server_.pid(), SIGCONT), 0);
  const auto resumed = std::chrono::steady_clock::now();
  for (int number : {1, 2})
    EXPECT_TRUE(server_.wait_for_output("Player " + std::to_string(number) + " came back from ", 6s))
        << "player " << number << " did not come back; server printed:\n"
        << server_.stdout_text() << a_.output() << b_.output();
  const double back_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - resumed).count();
  std::printf("Both players back %.2f s after SIGCONT\n", back_s);
  for (Player* p : {&a_, &b_}) {
    SCOPED_TRACE(p->name);
    EXPECT_TRUE(wait_for_log(p->client, "Back in the arena after ", 5s)) << p->output();
    // Its own count, from the lost connection to the join: for the log.
    const std::string log = p->client.stderr_text();
    if (const size_t at = log.find("Back in the arena after "); at != std::string::npos)
      std::printf("%s: %s\n", p->name.c_str(), log.substr(at, log.find('\n', at) - at).c_str());
    // Joined again: the connection window shows Disconnect first, the own tank is drawn at the centre.
    auto again = wait_for_buttons(
        *p->x, *p->window, [](auto& r) { return first_row_near(r, disconnect_row); }, 5s);
    EXPECT_TRUE(first_row_near(again, disconnect_row)) << "not connected again";
  }
  const int own_tank_before = drawn_pixels(a_playing, {580, 300, 700, 420}, background);
  const Screenshot a_back = wait_for(
      a_,
      [&](const Screenshot& s) {
        return drawn_pixels(s, {580, 300, 700, 420}, background) * 2 > own_tank_before;
      },
      5s);
  a_.save(a_back, "back");
  EXPECT_GT(drawn_pixels(a_back, {580, 300, 700, 420}, background) * 2, own_tank_before)
      << "Ann's tank is not back at the centre";
  const Lines kept = scoreboard_lines(a_, "scoreboard-back");
  EXPECT_GE(kept.all, 3) << "both rows after the stall";
  EXPECT_EQ(kept.yellow, 1);
  EXPECT_EQ(occurrences(server_.stdout_text(), "destroyed"), 1u) << server_.stdout_text();
  EXPECT_EQ(occurrences(server_.stdout_text(), " joined from "), 2u) << "a new player rather than the same back";
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(a_.client.running()) << a_.output();
  EXPECT_TRUE(b_.client.running()) << b_.output();
}

}  // namespace
}  // namespace zk::e2e
