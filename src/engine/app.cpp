/*
 * Runs a program as repeated frames over one world. Plugins add resources and systems, then run()
 * hands control to the runner, which by default calls update() until an exit is requested. A
 * failure is kept in the world as AppStatus, and update(), run() and the default loop check it
 * between steps.
 */
#include "engine/app.h"

#include "engine/input.h"
#include "engine/time.h"
#include "engine/transform.h"

#include <algorithm>

namespace zk {

void fail(World& world, Error error) {
  AppStatus& status = world.init_resource<AppStatus>();
  if (!status.failure) status.failure = std::move(error);
}

App::App() : status_(&world_.insert_resource(AppStatus{})) {
  world_.insert_resource(FixedTime{});
  runner_ = [](App& app) {
    while (!app.exit_requested()) app.update();
    return app.exit_code();
  };
  add_event<AppExit>();
}

bool App::has_plugin(std::string_view name) const {
  return std::find(plugins_.begin(), plugins_.end(), name) != plugins_.end();
}

bool App::check_prerequisites(std::string_view plugin, const Prerequisites& needs) {
  std::vector<std::string> missing;
  for (std::string_view p : needs.plugins_)
    if (!has_plugin(p)) missing.push_back(fmt::format("the plugin `{}`", p));
  for (const auto& r : needs.resources_)
    if (!r.present(world_)) missing.push_back(fmt::format("the resource `{}`", r.name));
  if (missing.empty()) return true;
  std::string list;
  for (size_t i = 0; i < missing.size(); ++i) {
    // With a, b and c missing, i = 1 adds ", " and i = 2, the last, adds " and ", giving "a, b and
    // c".
    if (i > 0) list += i + 1 == missing.size() ? " and " : ", ";
    list += missing[i];
  }
  fail(Error{fmt::format("cannot add `{}`: it needs {}, added before it", plugin, list)});
  return false;
}

App& App::set_fixed_rate(double hz, uint32_t max_catch_up) {
  ZK_ASSERT(!started_, "the fixed tick's rate is set before the first frame");
  world_.insert_resource(FixedTime{hz, max_catch_up});
  return *this;
}

void App::update() {
  if (failed()) return;
  if (!started_) {
    // Set before the startup systems run, so set_fixed_rate() called from one of them already
    // asserts.
    started_ = true;
    schedule_.run_stage(Stage::startup, world_);
  }
  // A lambda, so Time is read when the schedule calls it, not here; without a Time resource the
  // frame adds zero seconds.
  auto fixed_runs = [this] {
    const Time* time = world_.get_resource<Time>();
    return world_.resource<FixedTime>().begin_frame(time ? time->delta_seconds_f64() : 0.0);
  };
  auto before_tick = [this] { world_.resource<FixedTime>().begin_tick(); };
  schedule_.run_frame(world_, fixed_runs, before_tick, [this] { return failed(); });
  if (failed()) return;
  for (const AppExit& e : exit_reader_.read(world_.resource<Events<AppExit>>())) {
    // The first exit code wins: 3 then 0 in one frame leaves 3.
    if (!exit_code_) exit_code_ = e.code;
  }
}

Result<int> App::run() {
  if (failed()) return *failure();
  const int code = runner_(*this);
  // A failure also ends the default loop, and exit_code() is 0 if no AppExit was read, so the code
  // alone cannot show it.
  if (failed()) return *failure();
  return code;
}

// Creates TimeSource if absent, so this also works before MinimalPlugins is added.
void App::set_manual_delta(double dt) { world_.init_resource<TimeSource>().manual_delta = dt; }

void MinimalPlugins::build(App& app) {
  app.init_resource<Time>();
  app.init_resource<TimeSource>();
  app.init_resource<ButtonInput<KeyCode>>();
  app.init_resource<ButtonInput<MouseButton>>();
  app.add_system(Stage::first, "time_system", time_system).writes<Time, TimeSource>();
  app.add_system(Stage::post_update, "propagate_transforms", propagate_transforms)
      .in_set(TransformSet::propagate)
      .reads<Transform, Parent, Children>()
      .writes<GlobalTransform>();
  app.add_system(Stage::last, "input_clear_system", input_clear_system)
      .writes<ButtonInput<KeyCode>, ButtonInput<MouseButton>>();
}

}  // namespace zk
