// App: one World, its Schedule, and the plugins that filled them.
//
//   App app;
//   app.add_plugin(MinimalPlugins{});            // time, input, transforms, app exit
//   app.add_system(Stage::Update, "drive_tanks", drive_tanks).after(apply_tracks_physics);
//   app.add_system(Stage::Update, "spawn_bullets", SpawnBullets{}).after("update_guns");  // by name
//   app.update();                                // one frame (start-up first, once)
//   app.run();                                   // the runner's loop, until AppExit or a failure
//   app.fail(Error{"cannot open a window: ..."}); // from a plugin's build or a system: run() returns it
#pragma once

#include "base/result.h"
#include "engine/detail/type_info.h"
#include "engine/events.h"
#include "engine/schedule.h"
#include "engine/world.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zk {

// Sent by any system to end the frame loop after the current frame.
struct AppExit {
  int code = 0;
};

template <typename P>
concept Plugin = requires(P p, class App& app) {
  p.build(app);
};

class App {
 public:
  App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  World& world() { return world_; }
  Schedule& schedule() { return schedule_; }

  // Runs the plugin's build at once. Registering the same plugin type twice is a mistake.
  // Once the app has failed, later plugins are not built: they may need what failed.
  template <Plugin P>
  App& add_plugin(P&& plugin) {
    std::string name(type_name_v<std::remove_cvref_t<P>>);
    if (has_plugin(name)) fatal("plugin `{}` is already registered", name);
    plugins_.push_back(name);
    if (!failure_) plugin.build(*this);
    return *this;
  }
  bool has_plugin(std::string_view name) const;
  template <typename P>
  bool has_plugin() const {
    return has_plugin(type_name_v<P>);
  }
  const std::vector<std::string>& plugin_names() const { return plugins_; }

  template <typename R>
  App& insert_resource(R value) {
    world_.insert_resource(std::move(value));
    return *this;
  }
  template <typename R>
  App& init_resource() {
    world_.init_resource<R>();
    return *this;
  }
  // Registers Events<T> and its rotation in the First stage (once per type).
  template <typename T>
  App& add_event() {
    if (world_.has_resource<Events<T>>()) return *this;
    world_.insert_resource(Events<T>{});
    schedule_.add(Stage::First, fmt::format("event_update<{}>", type_name_v<T>),
                  [](World& w) { w.resource<Events<T>>().update(); });
    return *this;
  }

  SystemConfig add_system(Stage stage, std::string name, SystemFn fn) {
    return schedule_.add(stage, std::move(name), std::move(fn));
  }
  SystemConfig add_startup_system(std::string name, SystemFn fn) {
    return schedule_.add(Stage::Startup, std::move(name), std::move(fn));
  }
  // Orders a system some plugin registered against another plugin's:
  //   app.order_system(Stage::Update, update_mouse).before(update_turrets);
  SystemConfig order_system(Stage stage, const SystemRef& system) { return schedule_.order(stage, system); }

  // One frame: the start-up stage first (once), then every frame stage in order.
  // A failed app runs no more stages.
  void update();
  // Hands control to the runner (default: update until AppExit) and returns the exit
  // code, or the failure that stopped the app (the runner is not started at all
  // when the app failed while being assembled).
  Result<int> run();
  void set_runner(std::function<int(App&)> runner) { runner_ = std::move(runner); }

  // Something the app cannot go on without failed at run time (no window, no GL):
  // no later plugin is built and no further stage runs, not even the rest of the
  // current frame; run() returns the error. The first failure is kept: it is the
  // cause, later ones are consequences.
  void fail(Error error);
  bool failed() const { return failure_.has_value(); }
  const std::optional<Error>& failure() const { return failure_; }

  bool exit_requested() const { return exit_code_.has_value() || failure_.has_value(); }
  int exit_code() const { return exit_code_.value_or(0); }

  // Headless tests: every frame advances Time by exactly `dt` seconds.
  void set_manual_delta(double dt);

 private:
  World world_;
  Schedule schedule_;
  std::vector<std::string> plugins_;
  std::function<int(App&)> runner_;
  EventReader<AppExit> exit_reader_;
  std::optional<int> exit_code_;
  std::optional<Error> failure_;
  bool started_ = false;
};

// The headless core every app needs: Time, input state, transform propagation, AppExit.
struct MinimalPlugins {
  void build(App& app);
};

}  // namespace zk
