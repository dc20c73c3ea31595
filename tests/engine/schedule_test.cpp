/*
 * Checks the order in which an app runs its systems: stages first, then constraints inside a
 * stage, then registration order. Most tests register systems that append to a log, call update
 * and compare the whole log. Stage names are checked at registration, whereas names in `after` and
 * `before` are looked up when the stage first runs, so those tests must call update to see a
 * failure. The death tests match the messages, which makes their wording part of what is checked.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zk {
namespace {

// Stages a plugin of this test declares next to the engine's own.
constexpr Stage sync{"Sync"};
constexpr Stage step{"Step"};
constexpr Stage removal{"Removal"};

// Each added stage is placed beside one that already exists, so `sync` has to be added before
// `step` can stand after it. The result is Update, Sync, Step, PostUpdate.
TEST(Schedule, StartupOnceThenStagesInOrderWithThoseAPluginAdded) {
  App app;
  // As a physics plugin would: three stages after the update stage, one before the last.
  app.add_stage_after(Stage::update, sync).add_stage_after(sync, step).add_stage_before(Stage::last, removal);
  std::vector<std::string> log;
  // The label is copied into the system, but the log is held by reference and has to outlive the
  // updates.
  auto rec = [&](std::string s) { return [&log, s](World&) { log.push_back(s); }; };
  // Registered in reverse stage order: run order must follow the stages.
  app.add_system(Stage::last, "last", rec("Last"));
  app.add_system(removal, "removal", rec("Removal"));
  app.add_system(Stage::post_update, "post", rec("PostUpdate"));
  app.add_system(step, "step", rec("Step"));
  app.add_system(sync, "sync", rec("Sync"));
  app.add_system(Stage::update, "update", rec("Update"));
  app.add_system(Stage::pre_update, "pre", rec("PreUpdate"));
  app.add_system(Stage::first, "first", rec("First"));
  app.add_startup_system("startup", rec("Startup"));
  app.update();
  app.update();
  std::vector<std::string> frame{"First", "PreUpdate", "Update", "Sync", "Step", "PostUpdate", "Removal", "Last"};
  // Two updates give one Startup followed by two full frames of eight entries.
  std::vector<std::string> want{"Startup"};
  want.insert(want.end(), frame.begin(), frame.end());
  want.insert(want.end(), frame.begin(), frame.end());
  EXPECT_EQ(log, want);
  // FixedUpdate is listed here but not in the log, since no system was registered in it. Startup
  // is not a frame stage, so it is missing from this list.
  std::vector<std::string> stages;
  for (Stage s : app.schedule().frame_stages()) stages.emplace_back(s.name());
  EXPECT_EQ(stages, (std::vector<std::string>{"First", "PreUpdate", "FixedUpdate", "Update", "Sync", "Step",
                                              "PostUpdate", "Removal", "Last"}));
}

// Each App is built inside the death statement, so it exists just in the child process. All three
// mistakes are fatal at the call itself, with no update needed.
TEST(ScheduleDeathTest, AStageMustBeDeclaredOnceAndNextToOneThatExists) {
  EXPECT_DEATH(
      {
        App app;
        app.add_system(step, "step", [](World&) {});
      },
      "system `step` names stage Step, which does not exist: add the plugin that declares it first");
  EXPECT_DEATH(
      {
        App app;
        app.add_stage_after(Stage::update, sync).add_stage_after(Stage::update, sync);
      },
      "stage Sync is already in the schedule");
  EXPECT_DEATH(
      {
        App app;
        app.add_stage_after(step, sync);
      },
      "stage Sync is to stand next to stage Step, which does not exist");
}

// After each run the earliest registered system that is ready goes next. `a` waits for `c` and
// `drive_tanks` waits for `apply_tracks_physics`, so `b` starts. Once the physics system has run,
// `drive_tanks` is ready and goes ahead of `c`, which was registered later; `a` comes last.
TEST(Schedule, RegistrationOrderWithinAStageAndTheAfterConstraint) {
  App app;
  std::vector<std::string> log;
  auto rec = [&](std::string s) { return [&log, s](World&) { log.push_back(s); }; };
  app.add_system(Stage::update, "a", rec("a"));
  app.add_system(Stage::update, "drive_tanks", rec("drive_tanks")).after("apply_tracks_physics");
  app.add_system(Stage::update, "b", rec("b"));
  app.add_system(Stage::update, "apply_tracks_physics", rec("apply_tracks_physics"));
  app.add_system(Stage::update, "c", rec("c")).before("a");
  app.update();
  // A constrained system waits for its predecessors; everything else keeps registration order.
  EXPECT_EQ(log, (std::vector<std::string>{"b", "apply_tracks_physics", "drive_tanks", "c", "a"}));
}

// Plain functions cannot capture, so they reach the log through this pointer. It must be set
// before the update and is cleared afterwards, because the log is local to the test.
std::vector<std::string>* fn_log = nullptr;
void first_fn(World&) { fn_log->push_back("first_fn"); }
void second_fn(World&) { fn_log->push_back("second_fn"); }
void idle_fn(World&) {}
void never_registered_fn(World&) {}

TEST(Schedule, ConstraintsNameAPlainFunctionAndMayBeAddedByTheApp) {
  App app;
  std::vector<std::string> log;
  fn_log = &log;
  // The constraint names the function, not its label: first_fn is registered below under the name
  // "first" and is still found. Without constraints the order would be second, lambda, first.
  app.add_system(Stage::update, "second", second_fn).after(first_fn);
  app.add_system(Stage::update, "lambda", [&](World&) { log.push_back("lambda"); });
  app.add_system(Stage::update, "first", first_fn);
  // The app orders systems of plugins that do not know each other.
  app.order_system(Stage::update, "lambda").after(second_fn);
  app.update();
  EXPECT_EQ(log, (std::vector<std::string>{"first_fn", "second_fn", "lambda"}));
  fn_log = nullptr;
}

// Names are not resolved when `after` is called, so plugins can be added in either order.
TEST(Schedule, ANameRegisteredAfterTheConstraintIsFound) {
  App app;
  std::vector<std::string> log;
  app.add_system(Stage::update, "late_reader", [&](World&) { log.push_back("reader"); }).after("late_writer");
  // A plugin added later registers the named system: fine until the stage first runs.
  app.add_system(Stage::update, "late_writer", [&](World&) { log.push_back("writer"); });
  app.update();
  EXPECT_EQ(log, (std::vector<std::string>{"writer", "reader"}));
}

// A constraint that names nothing in its stage is fatal at the stage's first run,
// with the constraint, the system, the missing name and the stage.
TEST(ScheduleDeathTest, AConstraintNamingNoSystemOfItsStageIsFatal) {
  struct Case {
    const char* label;
    // A plain function pointer, so the lambdas in the table cannot capture and have to set up
    // everything on the App they are given.
    void (*configure)(App&);
    const char* message;
  };
  const Case cases[] = {
      {"after an unknown name",
       [](App& app) { app.add_system(Stage::update, "reader", [](World&) {}).after("no_such_system"); },
       "`after` of reader names `no_such_system`, which is no system of stage Update"},
      {"before an unknown name",
       [](App& app) { app.add_system(Stage::post_update, "writer", [](World&) {}).before("no_such_reader"); },
       "`before` of writer names `no_such_reader`, which is no system of stage PostUpdate"},
      {"after a set with no system in the stage",
       [](App& app) {
         // The set does have a member, but in another stage. Lookup stays within the stage of the
         // constrained system, so this counts as naming nothing.
         app.add_system(Stage::first, "aimer", [](World&) {}).in_set(SystemSet("aim"));
         app.add_system(Stage::update, "reader", [](World&) {}).after(SystemSet("aim"));
       },
       "`after` of reader names `set aim`, which is no system of stage Update"},
      {"after a function of another stage",
       [](App& app) {
         // Registering the function elsewhere gives the message a name to print, "idle". A
         // function registered nowhere has none, so the last case expects a placeholder text.
         app.add_system(Stage::first, "idle", idle_fn);
         app.add_system(Stage::update, "reader", [](World&) {}).after(idle_fn);
       },
       "`after` of reader names `idle`, which is no system of stage Update"},
      {"before a function never registered",
       [](App& app) { app.add_system(Stage::update, "writer", [](World&) {}).before(never_registered_fn); },
       "`before` of writer names `<a function registered in no stage>`, which is no system of stage Update"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Configuring succeeds by itself; the update is what brings the stage to its first run and
    // triggers the failure.
    EXPECT_DEATH(
        {
          App app;
          c.configure(app);
          app.update();
        },
        c.message);
  }
}

// Unlike `after` and `before`, order_system needs its target to be registered already and fails at
// once.
TEST(ScheduleDeathTest, OrderingASystemNotRegisteredIsFatal) {
  App app;
  EXPECT_DEATH(app.order_system(Stage::update, "ghost"), "`order` of the app names `ghost`");
}

// Each constraint is valid alone, so registration passes and the cycle is found when the stage is
// about to run.
TEST(Schedule, ACycleIsAProgrammerError) {
  App app;
  app.add_system(Stage::update, "x", [](World&) {}).after("y");
  app.add_system(Stage::update, "y", [](World&) {}).after("x");
  EXPECT_DEATH(app.update(), "form a cycle");
}

struct CountingPlugin {
  int* built;
  void build(App& app) {
    ++*built;
    app.insert_resource(std::string("from plugin"));
  }
};

// Build runs inside add_plugin, so its count and resource are visible before any update. The
// second registration dies in a child process and leaves this app as it was.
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
  // The spawn is only queued here. If the queue were not applied between startup and the first
  // stage, the count below would be 0.
  app.add_startup_system("spawn", [](World& w) { w.commands().spawn(Transform{}); });
  app.add_system(Stage::first, "count", [&](World& w) { seen_in_first = w.view<Transform>().count(); });
  app.update();
  EXPECT_EQ(seen_in_first, 1u);
}

}  // namespace
}  // namespace zk
