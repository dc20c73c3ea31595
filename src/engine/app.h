// App: one World, its Schedule, and the plugins that filled them.
//
//   App app;
//   app.add_plugin(MinimalPlugins{});            // time, input, transforms, app exit
//   app.add_system(Stage::update, "drive_tanks", drive_tanks).after(apply_tracks_physics);
//   app.add_system(Stage::update, "spawn_bullets", SpawnBullets{}).after("update_guns");  // by name
//   app.update();                                // one frame (start-up first, once)
//   app.run();                                   // the runner's loop, until AppExit or a failure
//   app.fail(Error{"cannot open a window: ..."}); // from a plugin's build: run() returns it
//   fail(world, Error{"..."});                    // the same from a system
//
// A plugin states what it cannot be built without; adding it without them fails
// the app with both names instead of a fatal error at the first frame:
//
//   struct GuiPlugin {
//     void needs(Prerequisites& p) const { p.plugin<WindowPlugin>().resource<WindowBackend>(); }
//     void build(App& app);
//   };
#pragma once

#include "base/result.h"
#include "engine/events.h"
#include "engine/fixed_tick.h"
#include "engine/fwd.h"
#include "engine/schedule.h"
#include "engine/type_info.h"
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

// The app's failure, where systems can reach it (see fail below).
struct AppStatus {
  std::optional<Error> failure;
};

// Something the app cannot go on without failed while a system ran: the rest of
// the running stage still runs, no later stage does, and App::run returns the
// error. The first failure is kept: it is the cause, later ones are consequences.
void fail(World& world, Error error);

template <typename P>
concept Plugin = requires(P p, App& app) {
  p.build(app);
};

// What a plugin needs before it can be built: plugins added before it, and
// resources that exist when it is added.
class Prerequisites {
 public:
  template <typename P>
  Prerequisites& plugin() {
    plugins_.emplace_back(type_name_v<P>);
    return *this;
  }
  template <typename R>
  Prerequisites& resource() {
    resources_.push_back({type_name_v<R>, [](World& w) { return w.get_resource<R>() != nullptr; }});
    return *this;
  }

 private:
  friend class App;
  struct NeededResource {
    std::string_view name;
    bool (*present)(World&);
  };
  std::vector<std::string_view> plugins_;
  std::vector<NeededResource> resources_;
};

class App {
 public:
  App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  World& world() { return world_; }
  Schedule& schedule() { return schedule_; }

  // Checks the plugin's prerequisites, then runs its build at once. Registering
  // the same plugin type twice is a mistake. Once the app has failed, later
  // plugins are not built: they may need what failed.
  template <Plugin P>
  App& add_plugin(P&& plugin) {
    using T = std::remove_cvref_t<P>;
    const std::string_view name = type_name_v<T>;
    if (has_plugin(name)) fatal("plugin `{}` is already registered", name);
    if constexpr (requires(const T& t, Prerequisites& p) { t.needs(p); }) {
      Prerequisites needs;
      plugin.needs(needs);
      if (!check_prerequisites(name, needs)) return *this;
    }
    plugins_.emplace_back(name);
    if (!failed()) plugin.build(*this);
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
    schedule_
        .add(Stage::first, fmt::format("event_update<{}>", type_name_v<T>),
             [](World& w) { w.resource<Events<T>>().update(); })
        .template writes<Events<T>>();
    return *this;
  }

  // A stage of the plugin's own, right after or before one that exists.
  App& add_stage_after(Stage anchor, Stage stage) {
    schedule_.add_stage_after(anchor, stage);
    return *this;
  }
  App& add_stage_before(Stage anchor, Stage stage) {
    schedule_.add_stage_before(anchor, stage);
    return *this;
  }

  SystemConfig add_system(Stage stage, std::string name, SystemFn fn) {
    return schedule_.add(stage, std::move(name), std::move(fn));
  }
  SystemConfig add_startup_system(std::string name, SystemFn fn) {
    return schedule_.add(Stage::startup, std::move(name), std::move(fn));
  }
  // Orders a system some plugin registered against another plugin's set:
  //   app.order_system(Stage::update, "close_on_escape").after(gui_sets::draw);
  SystemConfig order_system(Stage stage, const SystemRef& system) { return schedule_.order(stage, system); }
  // Orders every system of a set, for an assembly that knows both plugins:
  //   app.configure_set(Stage::update, camera_sets::mouse).before(weapons_sets::aim);
  SetConfig configure_set(Stage stage, SystemSet set) { return schedule_.configure_set(stage, set); }

  // The fixed tick's rate (60 Hz unless set); only before the first frame.
  App& set_fixed_rate(double hz, uint32_t max_catch_up = 5);

  // One frame: the start-up stage first (once), then every frame stage in order,
  // the fixed-tick stages as many times as the frame's time holds whole ticks.
  // A failed app runs no more stages.
  void update();
  // Hands control to the runner (default: update until AppExit) and returns the exit
  // code, or the failure that stopped the app (the runner is not started at all
  // when the app failed while being assembled).
  Result<int> run();
  void set_runner(std::function<int(App&)> runner) { runner_ = std::move(runner); }

  // Something the app cannot go on without failed at build or run time (no
  // window, no GL): see fail(World&, Error) above; plugins call this one.
  void fail(Error error) { zk::fail(world_, std::move(error)); }
  bool failed() const { return status().failure.has_value(); }
  const std::optional<Error>& failure() const { return status().failure; }

  bool exit_requested() const { return exit_code_.has_value() || failed(); }
  int exit_code() const { return exit_code_.value_or(0); }

  // Headless tests: every frame advances Time by exactly `dt` seconds.
  void set_manual_delta(double dt);

 private:
  bool check_prerequisites(std::string_view plugin, const Prerequisites& needs);
  const AppStatus& status() const { return *status_; }

  World world_;
  Schedule schedule_;
  AppStatus* status_;
  std::vector<std::string> plugins_;
  std::function<int(App&)> runner_;
  EventReader<AppExit> exit_reader_;
  std::optional<int> exit_code_;
  bool started_ = false;
};

// The headless core every app needs: Time, input state, transform propagation, AppExit.
struct MinimalPlugins {
  void build(App& app);
};

}  // namespace zk
