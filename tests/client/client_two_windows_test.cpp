// Two players in one arena, each in a real client on its own Xvfb, both joined
// to the real zarnok-server through their "Connection State" windows with real
// X input: W held in A's window moves A's tank in B's picture (and nothing else
// there), and when the server stops both are told, return to the local arena
// and go on running.
#include "arena_picture.h"
#include "client_fixture.h"
#include "support/app/sanitized.h"

#include <X11/keysym.h>

#include <csignal>
#include <string>

namespace zk::e2e {
namespace {

using Player = WindowPlayer;

// The line the server prints when a client joins, without its address.
std::string joined_line(int number) { return "Player " + std::to_string(number) + " joined from "; }

// Waits until `p`'s picture stops changing (two looks 300 ms apart that differ in
// under `limit` pixels, tanks and boxes both) and returns the last look: the
// local tanks push apart for a second or two after they spawn, and a fresh join
// settles in a few snapshots.
Screenshot settled(Player& p, int limit, std::chrono::seconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  Screenshot last = p.shot();
  for (;;) {
    std::this_thread::sleep_for(300ms);
    Screenshot now = p.shot();
    if (lightness_changes(last, now) + box_changes(last, now) < limit || std::chrono::steady_clock::now() >= deadline)
      return now;
    last = std::move(now);
  }
}

// Measured on the local arena: at rest over seconds of hue cycling, 0 pixels
// change in lightness and 0 in boxes (some 4500 change in colour); the two tanks
// stand out from the floor in some 4300 pixels, so one tank leaving its place
// changes some 2000 or more; 1.5 s of driving with the camera following changes
// some 110000 box pixels. A still picture changes in fewer than `still_limit`;
// one where a tank moved, in more than `moved_limit`. A camera that rests where
// it did changes box pixels in fewer than `camera_rests` (a pixel or two of
// offset); one that moved by a spawn distance (some 120 px on screen), in more
// than `camera_moved`.
constexpr int still_limit = 150;
constexpr int moved_limit = 1500;
constexpr int camera_rests = 1000;
constexpr int camera_moved = 5000;
// The own tank's body at the centre of its window, where the camera keeps it;
// a tank spawned beside it (some 120 px away) stays clear of this, gun and all.
constexpr Rect own_tank{605, 320, 675, 400};
// Around the window's centre, where the camera keeps what it follows, clear of the panels below.
constexpr Rect centre{490, 220, 790, 480};
// The window's clear colour, 8-bit.
constexpr Rgb floor_colour{20, 23, 41};

using test::sanitized;

class TwoWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two windows and a server on two cores: the plain pass's; under the
    // sanitizers the client's window and networking have their own tests.
    if (sanitized) GTEST_SKIP() << "a multi-player run is the plain pass's";
    // The arena without the game (no walls, nothing destroyed): this is the
    // shared arena's own test; the game's is client_game_windows_test.cpp.
    start_server(server_, ZARNOK_SERVER_PATH, address_, {"--features", "0x2f"});
    if (HasFatalFailure()) return;
    a_.test = b_.test = "two-windows";
    a_.name = "a";
    b_.name = "b";
    // Both start before either is waited for: software GL is slow to start.
    for (Player* p : {&a_, &b_}) {
      launch_client(p->xvfb, p->x, p->client);
      if (HasFatalFailure()) return;
    }
    for (Player* p : {&a_, &b_}) {
      wait_for_arena(*p->x, p->client, p->window);
      if (HasFatalFailure()) return;
      // Where the pointer rests after every click: the turrets aim there.
      p->x->move_pointer(*p->window, 1200, 700);
    }
  }
  void TearDown() override {
    for (Player* p : {&a_, &b_}) {
      p->client.stop();
      p->x.reset();
      p->xvfb.reset();
    }
    server_.stop();
  }

  // Presses Connect in `p`'s window; the server names it player `number`.
  void join(Player& p, int number) {
    press_connect(*p.x, *p.window, address_);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p.client.wait_for_output("Got Announce(", 10s)) << p.output();
    ASSERT_TRUE(server_.wait_for_output(joined_line(number), 5s)) << p.name << " never joined; server printed:\n"
                                                                  << server_.stdout_text() << p.output();
  }

  Process server_;
  std::string address_;
  Player a_, b_;
};

TEST_F(TwoWindows, EachSeesTheOtherDriveAndBothReturnToTheLocalArenaWhenTheServerStops) {
  // The local arena as both start, before anything is pressed: the camera rests
  // over the origin.
  const Screenshot a_local = settled(a_, still_limit, 10s);
  const Screenshot b_local = settled(b_, still_limit, 10s);

  // One after the other, so that A is player 1 and B player 2.
  join(a_, 1);
  if (HasFatalFailure()) return;
  join(b_, 2);
  if (HasFatalFailure()) return;

  // B's own tank spawned away from the origin and B's camera follows it.
  const Screenshot b_joined = settled(b_, still_limit, 10s);
  b_.save(b_joined, "joined");
  EXPECT_GT(box_changes(b_local, b_joined), camera_moved)
      << "B's camera should follow B's own tank, which the server spawns off the origin";

  // With nothing pressed anywhere, B's picture stays as it is over the time A
  // will drive: the change below is A's doing, not a colour cycling or a camera
  // drifting.
  const Screenshot b_before = b_.shot();
  const Screenshot a_before = a_.shot();
  std::this_thread::sleep_for(1500ms);
  const Screenshot b_quiet = b_.shot();
  const int quiet = lightness_changes(b_before, b_quiet);
  EXPECT_LT(quiet, still_limit) << "B's picture changed with nothing pressed";

  a_.x->focus(*a_.window);
  a_.x->key_down(XK_w);
  std::this_thread::sleep_for(1500ms);
  const Screenshot b_driving = b_.shot();
  a_.x->key_up(XK_w);
  const Screenshot a_driven = settled(a_, still_limit, 5s);
  b_.save(b_quiet, "before-a-drives");
  b_.save(b_driving, "while-a-drives");
  a_.save(a_driven, "after-driving");

  const int moved = lightness_changes(b_quiet, b_driving);
  EXPECT_GT(moved, moved_limit) << "A's tank should move in B's window (" << quiet << " pixels changed while still)";
  EXPECT_GT(moved, 10 * std::max(quiet, 1)) << "A's drive should stand out from the stillness";
  EXPECT_LT(box_changes(b_quiet, b_driving), still_limit) << "A's keys moved B's camera: B's own tank moved";
  EXPECT_LT(lightness_changes(b_quiet, b_driving, connection_window, own_tank), still_limit)
      << "A's keys turned or moved B's own tank";
  EXPECT_GT(box_changes(a_before, a_driven), camera_moved) << "A's camera should follow A's own tank";

  // SIGTERM: the server tells both players and ends the arena.
  ASSERT_EQ(::kill(server_.pid(), SIGTERM), 0);
  auto status = server_.wait(5s);
  ASSERT_TRUE(status) << "the server did not stop on SIGTERM";
  EXPECT_TRUE(status->exited && status->code == 0);
  EXPECT_NE(server_.stdout_text().find("Closing the arena (2 players told)"), std::string::npos)
      << server_.stdout_text();

  for (Player* p : {&a_, &b_}) {
    SCOPED_TRACE(p->name);
    EXPECT_TRUE(p->client.wait_for_output("Got Farewell(\"The server is shutting down.\")", 5s)) << p->output();
  }
  // Back in the local arena the camera rests over the origin again, on the two
  // local tanks as at start. They push apart from one spawn point, each time a
  // little differently, so the picture is compared by where the boxes are and
  // by how much tank there is at the centre, not pixel for pixel.
  for (auto [p, local, away] : {std::tuple{&a_, &a_local, &a_driven}, std::tuple{&b_, &b_local, &b_joined}}) {
    SCOPED_TRACE(p->name);
    const int local_tanks = drawn_pixels(*local, centre, floor_colour);
    auto back = [&](const Screenshot& s) {
      return box_changes(*local, s) * 4 < box_changes(*away, s) &&
             drawn_pixels(s, centre, floor_colour) * 4 > local_tanks * 3;
    };
    auto deadline = std::chrono::steady_clock::now() + 8s;
    Screenshot now = p->shot();
    while (!back(now) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      now = p->shot();
    }
    p->save(now, "after-farewell");
    EXPECT_LT(box_changes(*local, now) * 4, box_changes(*away, now)) << "not back in the local arena; " << p->output();
    EXPECT_GT(drawn_pixels(now, centre, floor_colour) * 4, local_tanks * 3)
        << "both local tanks should be back at the centre (" << local_tanks << " pixels of tank at start)";
  }
  // And both go on running.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(a_.client.running()) << a_.output();
  EXPECT_TRUE(b_.client.running()) << b_.output();
}

}  // namespace
}  // namespace zk::e2e
