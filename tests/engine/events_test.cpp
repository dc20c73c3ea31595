#include "engine/engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace zk {
namespace {

struct Ping {
  int n;
};

std::vector<int> drain(EventReader<Ping>& r, World& w) {
  std::vector<int> out;
  for (const Ping& p : r.read(w)) out.push_back(p.n);
  return out;
}

TEST(Events, EachOfTwoReadersSeesEveryEventOnce) {
  App app;
  app.add_plugin(MinimalPlugins{});
  app.add_event<Ping>();
  EventReader<Ping> a, b;
  std::vector<int> got_a, got_b;
  int next = 0;
  app.add_system(Stage::update, "writer", [&](World& w) {
    send_event(w, Ping{next++});
    send_event(w, Ping{next++});
  });
  // `a` reads every frame; `b` only every other frame (still within two frames).
  app.add_system(Stage::update, "reader_a", [&](World& w) {
    for (int n : drain(a, w)) got_a.push_back(n);
  });
  app.add_system(Stage::post_update, "reader_b", [&](World& w) {
    if (w.resource<Time>().frame_count() % 2 == 0)
      for (int n : drain(b, w)) got_b.push_back(n);
  });
  for (int i = 0; i < 6; ++i) app.update();
  std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(got_a, all);
  EXPECT_EQ(got_b, all);
}

// A reader that reads between two sends of one frame, and again after a
// rotation, must see each event exactly once: its cursor points just past the
// last event it saw, in either buffer.
TEST(Events, AReaderBetweenTwoSendsOfOneFrameMissesNothing) {
  Events<Ping> events;
  EventReader<Ping> reader;
  auto read = [&] {
    std::vector<int> out;
    for (const Ping& p : reader.read(events)) out.push_back(p.n);
    return out;
  };
  events.send({1});
  EXPECT_EQ(read(), (std::vector<int>{1}));
  events.send({2});
  events.send({3});
  EXPECT_EQ(read(), (std::vector<int>{2, 3})) << "the second send of the frame";
  events.send({4});
  events.update();  // 1..4 move to the older buffer
  events.send({5});
  EXPECT_EQ(read(), (std::vector<int>{4, 5})) << "one left in the older buffer, one new";
  EXPECT_EQ(read(), (std::vector<int>{}));
  EXPECT_EQ(reader.unread(events), 0u);
}

TEST(Events, AnEventUnreadForTwoFramesIsGone) {
  Events<Ping> ev;
  EventReader<Ping> late;
  ev.send(Ping{1});
  ev.update();  // frame 2: still readable
  EventReader<Ping> copy = late;
  EXPECT_EQ(copy.read(ev).size(), 1u);
  ev.update();  // frame 3: lost
  ev.send(Ping{2});
  auto r = late.read(ev);
  std::vector<int> got;
  for (const Ping& p : r) got.push_back(p.n);
  EXPECT_EQ(got, std::vector<int>{2});
}

TEST(Events, RotatedInFirstSoSameFrameAndNextFrameReadersBothSeeThem) {
  App app;
  app.add_plugin(MinimalPlugins{});
  app.add_event<Ping>();
  EventReader<Ping> early;  // runs before the writer in the frame
  std::vector<std::pair<uint64_t, int>> seen;
  app.add_system(Stage::pre_update, "early_reader", [&](World& w) {
    for (const Ping& p : early.read(w)) seen.emplace_back(w.resource<Time>().frame_count(), p.n);
  });
  app.add_system(Stage::update, "writer_once", [&](World& w) {
    if (w.resource<Time>().frame_count() == 1) send_event(w, Ping{7});
  });
  for (int i = 0; i < 4; ++i) app.update();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::pair<uint64_t, int>{2, 7}));
}

TEST(AppExit, EndsTheDefaultRunnerAfterTheCurrentFrame) {
  App app;
  app.add_plugin(MinimalPlugins{});
  int frames = 0;
  int after_exit_systems = 0;
  app.add_system(Stage::update, "quit_on_third", [&](World& w) {
    if (++frames == 3) send_event(w, AppExit{4});
  });
  app.add_system(Stage::last, "still_runs", [&](World&) { ++after_exit_systems; });
  const Result<int> ran = app.run();
  ASSERT_TRUE(ran);
  EXPECT_EQ(*ran, 4);
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(after_exit_systems, 3) << "the frame that asked to exit completes";
}

}  // namespace
}  // namespace zk
