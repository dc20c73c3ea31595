// The game side of the updater: the plugin against the real update thread and a
// loopback HTTPS server, and the listening system fed through its channels.
#include "updater/updater_plugin.h"
#include "engine/engine.h"
#include "support/updater/updater_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace zk {
namespace {

// Frames at 60 fps until `done` or about `seconds` of wall time.
template <typename F>
bool run_until(App& app, F done, double seconds = 10.0) {
  // Uses the steady clock, so a change of the system time cannot shorten or stretch the wait.
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    app.update();
    // Checked after each frame, so at least one frame has run before a success is returned.
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Gives these tests a suite name of their own while keeping the server, sandbox and settings of
// the fixture.
class UpdaterPluginTest : public test::UpdaterFixture {};

TEST_F(UpdaterPluginTest, AsksForTheVersionAtStartUpAndStoresTheTrimmedAnswer) {
  server->set_version({200, "  10\n"});
  App app;
  app.add_plugin(MinimalPlugins{});
  app.add_plugin(UpdaterPlugin{settings});
  const auto& res = app.world().resource<UpdateResource>();
  // The answer comes from another thread, so frames are run until it has been applied and not for
  // a fixed number.
  ASSERT_TRUE(run_until(app, [&] { return res.latest_version().has_value(); }));
  EXPECT_EQ(*res.latest_version(), "10");
  EXPECT_EQ(res.update_state(), UpdateState::idle());
}

TEST(UpdaterPlugin, WithNoServerTheVersionStaysUnknownAndTheStateIdle) {
  UpdaterSettings settings = default_updater_settings();
  settings.base_url = "https://127.0.0.1:9";  // nothing listens there
  App app;
  app.add_plugin(MinimalPlugins{});
  app.add_plugin(UpdaterPlugin{settings});
  // 30 frames with 10 ms between them give the failing request about 300 ms to disturb the state.
  for (int i = 0; i < 30; ++i) {
    app.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto& res = app.world().resource<UpdateResource>();
  EXPECT_FALSE(res.latest_version().has_value());
  EXPECT_EQ(res.update_state(), UpdateState::idle());
}

// The update thread's side played by the test.
struct FakeThread {
  Receiver<UpdaterMessage> requests;
  Sender<UpdaterClientMessage> reports;
  App app;
  int exits = 0;
  EventReader<AppExit> exit_reader;

  FakeThread() {
    auto [req_tx, req_rx] = channel<UpdaterMessage>();
    auto [rep_tx, rep_rx] = channel<UpdaterClientMessage>();
    requests = std::move(req_rx);
    reports = std::move(rep_tx);
    app.add_plugin(MinimalPlugins{});
    app.insert_resource(UpdateResource(std::move(req_tx), std::move(rep_rx)));
    app.add_system(Stage::update, "listen_to_update_thread_events", listen_to_update_thread_events);
    // Runs in the last stage, so it sees an exit event that the listener sent earlier in the same
    // frame. It captures this, so the object must stay at its address while the app runs.
    app.add_system(Stage::last, "count_exits", [this](World& w) { exits += int(exit_reader.read(w).size()); });
  }
  UpdateResource& res() { return app.world().resource<UpdateResource>(); }
};

TEST(UpdaterPlugin, AllReportsOfAFrameApplyInOrderTheLastWins) {
  FakeThread t;
  t.reports.send(LatestVersion{"10"});
  t.reports.send(LatestVersion{"11"});
  for (float p : {0.0f, 0.25f, 0.5f}) t.reports.send(StateChanged{UpdateState::downloading(p)});
  // Five reports are waiting and a single frame must take them all. One report per frame would
  // leave the version at "10".
  t.app.update();
  EXPECT_EQ(*t.res().latest_version(), "11");
  EXPECT_EQ(t.res().update_state(), UpdateState::downloading(0.5f));
  EXPECT_EQ(t.exits, 0);
}

TEST(UpdaterPlugin, OneExitMakesExactlyOneApplicationExitEvent) {
  FakeThread t;
  t.reports.send(StateChanged{UpdateState::idle()});
  t.reports.send(Exit{});
  t.app.update();
  // The second frame shows that the exit is neither sent nor counted again.
  t.app.update();
  EXPECT_EQ(t.exits, 1);
  EXPECT_TRUE(t.app.exit_requested());
  EXPECT_EQ(t.app.exit_code(), 0);
}

TEST(UpdaterPlugin, RequestsQueueInOrderAndFailQuietlyOnceTheThreadEnded) {
  FakeThread t;
  t.reports.send(LatestVersion{"10"});
  t.app.update();
  // The request is accepted while the receiver exists, even though nobody has read it yet. Two
  // equal requests stay two and are not merged.
  EXPECT_TRUE(t.res().check_for_updates());
  EXPECT_TRUE(t.res().check_for_updates());
  EXPECT_TRUE(t.res().update());
  EXPECT_EQ(t.requests.try_recv().value, UpdaterMessage::check_for_updates);
  EXPECT_EQ(t.requests.try_recv().value, UpdaterMessage::check_for_updates);
  EXPECT_EQ(t.requests.try_recv().value, UpdaterMessage::update);
  // The thread ends: both of its channel ends go away.
  t.requests = Receiver<UpdaterMessage>();
  t.reports = Sender<UpdaterClientMessage>();
  EXPECT_FALSE(t.res().check_for_updates());
  EXPECT_FALSE(t.res().update());
  // A frame with a closed report channel must keep the version and state it already had.
  t.app.update();
  EXPECT_EQ(*t.res().latest_version(), "10");
  EXPECT_EQ(t.res().update_state(), UpdateState::idle());
}

}  // namespace
}  // namespace zk
