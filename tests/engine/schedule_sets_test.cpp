// Sets, the end of a stage, the ambiguity report, prerequisites and failures
// raised by systems: what plugins that do not know each other rely on.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zk {
namespace {

// These constants are all that the two sides share: systems join a set, and the order is stated
// between the sets.
constexpr SystemSet aim{"aim"};
constexpr SystemSet mouse{"mouse"};

struct Log {
  std::vector<std::string> lines;
  // The returned system keeps a pointer to this Log, so the Log must not move or go away while the
  // app still runs.
  SystemFn rec(std::string s) {
    return [this, s](World&) { lines.push_back(s); };
  }
};

TEST(SystemSets, AnAssemblyOrdersTwoPluginsBySetsAlone) {
  App app;
  Log log;
  // "weapons" registers first, "camera" later; neither names the other's systems.
  app.add_system(Stage::update, "turrets", log.rec("turrets")).in_set(aim);
  app.add_system(Stage::update, "guns", log.rec("guns")).in_set(aim);
  app.add_system(Stage::update, "cursor", log.rec("cursor")).in_set(mouse);
  // The rule comes after the systems have joined. Registration order alone would give turrets,
  // guns, cursor; the rule moves cursor to the front and leaves the two in `aim` as they were
  // registered.
  app.configure_set(Stage::update, mouse).before(aim);
  app.update();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"cursor", "turrets", "guns"}));
}

TEST(SystemSets, AtEndRunsAfterEverySystemOfItsStageWhoeverAddsThemLater) {
  App app;
  Log log;
  app.add_system(Stage::last, "draw", log.rec("draw")).at_end();
  app.add_system(Stage::last, "late_plugin", log.rec("late_plugin"));
  app.update();
  EXPECT_EQ(log.lines.back(), "draw");
  EXPECT_EQ(log.lines.front(), "late_plugin");
}

// Empty types are enough here, because the report works from declared access and no system touches
// real data.
struct Hp {};
struct Score {};

// A pair is reported when one writes what the other reads or writes and no chain of constraints
// orders them. show_hp waits for damage but not for heal, so heal / show_hp is listed. show_hp and
// score both just read Hp, so they do not clash. also_reads reaches both Hp writers through
// show_score and score.
TEST(Ambiguities, UnorderedWritersAndWriterReaderPairsAreReportedOrderedOnesAreNot) {
  App app;
  auto none = [](World&) {};
  app.add_system(Stage::update, "damage", none).writes<Hp>();
  app.add_system(Stage::update, "heal", none).writes<Hp>();                    // writes what damage writes
  app.add_system(Stage::update, "show_hp", none).reads<Hp>().after("damage");  // ordered after one writer only
  app.add_system(Stage::update, "score", none).reads<Hp>().writes<Score>().after("heal").after("damage");
  app.add_system(Stage::update, "show_score", none).reads<Score>().after("show_hp").after("score");
  app.add_system(Stage::update, "also_reads", none).reads<Hp, Score>().after("show_score");  // ordered through a chain
  app.add_system(Stage::post_update, "reads_hp_later", none).reads<Hp>();  // another stage: never ambiguous
  std::vector<std::string> got;
  for (const Ambiguity& a : app.schedule().ambiguities())
    got.push_back(a.stage + ": " + a.first + " / " + a.second + " on " + a.types.at(0));
  const std::string hp(type_name_v<Hp>);
  EXPECT_EQ(got, (std::vector<std::string>{"Update: damage / heal on " + hp, "Update: heal / show_hp on " + hp}));
  // Engine systems declare what they touch; a system that declares nothing is listed.
  app.add_system(Stage::update, "mystery", none);
  // The exact match also shows that a bare App brings no undeclared systems of its own.
  std::vector<std::string> undeclared = app.schedule().undeclared_access();
  EXPECT_EQ(undeclared, (std::vector<std::string>{"mystery (Update)"}));
}

struct Window {};
struct NeedsWindow {
  // The plugin is handed over as a temporary, so the count lives in the test and is reached
  // through a pointer.
  int* built;
  void needs(Prerequisites& p) const { p.plugin<Window>().resource<Score>(); }
  void build(App&) { ++*built; }
};
struct WindowPluginForTest {
  void build(App& app) { app.insert_resource(Score{}); }
};

// Both missing items appear in one message instead of stopping at the first. The refusal leaves
// the process alive: the app is marked failed, build does not run and the plugin is not recorded.
TEST(Prerequisites, AMissingPluginOrResourceFailsTheAppWithBothNames) {
  int built = 0;
  App app;
  app.add_plugin(NeedsWindow{&built});
  ASSERT_TRUE(app.failed());
  EXPECT_EQ(app.failure()->message,
            fmt::format("cannot add `{}`: it needs the plugin `{}` and the resource `{}`, added before it",
                        type_name_v<NeedsWindow>, type_name_v<Window>, type_name_v<Score>));
  EXPECT_EQ(built, 0);
  EXPECT_FALSE(app.has_plugin<NeedsWindow>());
}

TEST(Prerequisites, MetPrerequisitesBuildThePlugin) {
  struct LocalWindow {
    void build(App& app) { app.insert_resource(Score{}); }
  };
  struct NeedsLocalWindow {
    int* built;
    void needs(Prerequisites& p) const { p.plugin<LocalWindow>().resource<Score>(); }
    void build(App&) { ++*built; }
  };
  int built = 0;
  App app;
  // Building this one first inserts Score, so the plugin and the resource are both there when the
  // next one is checked.
  app.add_plugin(LocalWindow{});
  app.add_plugin(NeedsLocalWindow{&built});
  EXPECT_FALSE(app.failed());
  EXPECT_EQ(built, 1);
}

TEST(AppFailure, ASystemFailsTheAppThroughItsWorld) {
  App app;
  Log log;
  // Failing does not cut the stage short: same_stage is registered later and still runs. The error
  // then stops the frame before post_update and becomes the result of run().
  app.add_system(Stage::update, "fails", [](World& w) { fail(w, Error{"the socket is gone"}); });
  app.add_system(Stage::update, "same_stage", log.rec("same_stage"));
  app.add_system(Stage::post_update, "later_stage", log.rec("later_stage"));
  const Result<int> result = app.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "the socket is gone");
  EXPECT_EQ(log.lines, (std::vector<std::string>{"same_stage"})) << "the stage ends, no later stage runs";
}

}  // namespace
}  // namespace zk
