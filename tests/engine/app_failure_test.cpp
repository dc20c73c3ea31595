// A failure the app cannot go on without (no window, no socket) stops it and
// comes back from App::run(), so main can print it; nothing exits the process.
#include "engine/app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zk {
namespace {

// Fails from inside build(), so the app has already failed when add_plugin() returns, before run()
// is called.
struct FailingPlugin {
  void build(App& app) { app.fail(Error{"cannot open a window: no display"}); }
};
// Counts through a pointer, since the plugin goes to add_plugin() as a temporary and the test
// reads the count afterwards. The int must outlive the add_plugin() call.
struct CountingPlugin {
  int* built;
  void build(App&) { ++*built; }
};

TEST(AppFailure, AFailedBuildSkipsLaterPluginsAndTheRunner) {
  App app;
  int built = 0;
  bool runner_started = false;
  // If this ran, run() would return 0; the flag shows that it was never entered.
  app.set_runner([&](App&) {
    runner_started = true;
    return 0;
  });
  app.add_plugin(FailingPlugin{});
  app.add_plugin(CountingPlugin{&built});
  EXPECT_TRUE(app.failed());
  EXPECT_EQ(built, 0) << "a plugin after the failure may need what failed";
  EXPECT_TRUE(app.has_plugin<CountingPlugin>()) << "still registered, so a second one is still caught";
  const Result<int> ran = app.run();
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "cannot open a window: no display");
  EXPECT_FALSE(runner_started);
}

TEST(AppFailure, WhereTheFailureHappensDecidesWhatStillRuns) {
  struct Case {
    const char* what;
    Stage failing_stage;
    int failing_frame;             // 1-based
    std::vector<std::string> ran;  // systems that ran, in order
  } cases[] = {
      {"start-up system", Stage::startup, 1, {"startup", "fail"}},
      {"update system, first frame", Stage::update, 1, {"startup", "first", "fail"}},
      {"update system, second frame", Stage::update, 2, {"startup", "first", "fail", "last", "first", "fail"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App app;
    std::vector<std::string> ran;
    // Counted up by the "first" system, so it is still 0 during start-up and 1 in the first frame.
    int frame = 0;
    app.add_startup_system("startup", [&](World&) { ran.push_back("startup"); });
    app.add_system(Stage::first, "first", [&](World&) {
      ++frame;
      ran.push_back("first");
    });
    // One body serves both kinds of row. With at = 2, frame 1 logs first, fail, last without
    // failing; frame 2 logs first and fail, then stops before last.
    auto failing = [&, stage = c.failing_stage, at = c.failing_frame](World&) {
      ran.push_back("fail");
      // A start-up row cannot test the frame number, because no frame has begun and frame is 0.
      if (stage == Stage::startup || frame == at) app.fail(Error{"lost"});
      // Fails a second time within the same call, so an app that overwrote its stored error would
      // return this message instead of "lost".
      if (stage == Stage::update && frame == at) app.fail(Error{"a later failure is not the cause"});
    };
    if (c.failing_stage == Stage::startup) app.add_startup_system("fail", failing);
    else app.add_system(Stage::update, "fail", failing);
    app.add_system(Stage::last, "last", [&](World&) { ran.push_back("last"); });

    const Result<int> result = app.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "lost") << "the first failure is kept";
    EXPECT_EQ(ran, c.ran);
    app.update();  // a failed app runs no more stages
    EXPECT_EQ(ran, c.ran);
  }
}

TEST(AppFailure, WithoutAFailureRunReturnsTheExitCode) {
  App app;
  // No plugin is added here, so Events<AppExit> has to exist in a bare App. The code is 3 because
  // 0 could also come from a runner that ignored the event.
  app.add_system(Stage::update, "quit", [](World& w) { w.resource<Events<AppExit>>().send(AppExit{3}); });
  const Result<int> ran = app.run();
  ASSERT_TRUE(ran);
  EXPECT_EQ(*ran, 3);
  EXPECT_FALSE(app.failed());
}

}  // namespace
}  // namespace zk
