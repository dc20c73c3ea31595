#include "engine/app.h"

#include "engine/input.h"
#include "engine/time.h"
#include "engine/transform.h"

#include <algorithm>

namespace zk {

App::App() {
  runner_ = [](App& app) {
    while (!app.exit_requested()) app.update();
    return app.exit_code();
  };
  add_event<AppExit>();
}

bool App::has_plugin(std::string_view name) const {
  return std::find(plugins_.begin(), plugins_.end(), name) != plugins_.end();
}

void App::update() {
  if (failure_) return;
  if (!started_) {
    started_ = true;
    schedule_.run_stage(Stage::Startup, world_);
  }
  for (Stage s : frame_stages) {
    if (failure_) return;
    schedule_.run_stage(s, world_);
  }
  for (const AppExit& e : exit_reader_.read(world_.resource<Events<AppExit>>())) {
    if (!exit_code_) exit_code_ = e.code;
  }
}

Result<int> App::run() {
  if (failure_) return *failure_;
  const int code = runner_(*this);
  if (failure_) return *failure_;
  return code;
}

void App::fail(Error error) {
  if (!failure_) failure_ = std::move(error);
}

void App::set_manual_delta(double dt) { world_.init_resource<TimeSource>().manual_delta = dt; }

void MinimalPlugins::build(App& app) {
  app.init_resource<Time>();
  app.init_resource<TimeSource>();
  app.init_resource<ButtonInput<KeyCode>>();
  app.init_resource<ButtonInput<MouseButton>>();
  app.add_system(Stage::First, "time_system", time_system);
  app.add_system(Stage::PostUpdate, "propagate_transforms", propagate_transforms);
  app.add_system(Stage::Last, "input_clear_system", input_clear_system);
}

}  // namespace zk
