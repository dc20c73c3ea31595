#include "engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zk {
namespace {

TEST(Schedule, StartupOnceThenStagesInOrder) {
  App app;
  std::vector<std::string> log;
  auto rec = [&](std::string s) { return [&log, s](World&) { log.push_back(s); }; };
  // Registered in reverse stage order: run order must follow the stages.
  app.add_system(Stage::Last, "last", rec("Last"));
  app.add_system(Stage::PhysicsRemoval, "removal", rec("PhysicsRemoval"));
  app.add_system(Stage::PostUpdate, "post", rec("PostUpdate"));
  app.add_system(Stage::PhysicsWriteback, "writeback", rec("PhysicsWriteback"));
  app.add_system(Stage::PhysicsStep, "step", rec("PhysicsStep"));
  app.add_system(Stage::PhysicsSync, "sync", rec("PhysicsSync"));
  app.add_system(Stage::Update, "update", rec("Update"));
  app.add_system(Stage::PreUpdate, "pre", rec("PreUpdate"));
  app.add_system(Stage::First, "first", rec("First"));
  app.add_startup_system("startup", rec("Startup"));
  app.update();
  app.update();
  std::vector<std::string> frame{"First", "PreUpdate", "Update", "PhysicsSync", "PhysicsStep",
                                 "PhysicsWriteback", "PostUpdate", "PhysicsRemoval", "Last"};
  std::vector<std::string> want{"Startup"};
  want.insert(want.end(), frame.begin(), frame.end());
  want.insert(want.end(), frame.begin(), frame.end());
  EXPECT_EQ(log, want);
}

TEST(Schedule, RegistrationOrderWithinAStageAndTheAfterConstraint) {
  App app;
  std::vector<std::string> log;
  auto rec = [&](std::string s) { return [&log, s](World&) { log.push_back(s); }; };
  app.add_system(Stage::Update, "a", rec("a"));
  app.add_system(Stage::Update, "drive_tanks", rec("drive_tanks")).after("apply_tracks_physics");
  app.add_system(Stage::Update, "b", rec("b"));
  app.add_system(Stage::Update, "apply_tracks_physics", rec("apply_tracks_physics"));
  app.add_system(Stage::Update, "c", rec("c")).before("a");
  app.add_system(Stage::Update, "d", rec("d")).after("not_registered");
  app.update();
  // A constrained system waits for its predecessors; everything else keeps registration order.
  EXPECT_EQ(log, (std::vector<std::string>{"b", "apply_tracks_physics", "drive_tanks", "c", "a", "d"}));
}

TEST(Schedule, ACycleIsAProgrammerError) {
  App app;
  app.add_system(Stage::Update, "x", [](World&) {}).after("y");
  app.add_system(Stage::Update, "y", [](World&) {}).after("x");
  EXPECT_DEATH(app.update(), "form a cycle");
}

struct CountingPlugin {
  int* built;
  void build(App& app) {
    ++*built;
    app.insert_resource(std::string("from plugin"));
  }
};

TEST(Plugins, BuildRunsAtRegistrationAndTwiceIsAnError) {
  App app;
  int built = 0;
  app.add_plugin(CountingPlugin{&built});
  EXPECT_EQ(built, 1);
  EXPECT_EQ(app.world().resource<std::string>(), "from plugin");
  EXPECT_TRUE(app.has_plugin<CountingPlugin>());
  EXPECT_DEATH(app.add_plugin(CountingPlugin{&built}), "already registered");
}

TEST(Schedule, StartupCommandsApplyBeforeTheFirstFrame) {
  App app;
  size_t seen_in_first = 0;
  app.add_startup_system("spawn", [](World& w) { w.commands().spawn(Transform{}); });
  app.add_system(Stage::First, "count", [&](World& w) { seen_in_first = w.view<Transform>().count(); });
  app.update();
  EXPECT_EQ(seen_in_first, 1u);
}

}  // namespace
}  // namespace zk
