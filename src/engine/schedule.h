// The frame schedule: a start-up stage run once, then every frame the stages in
// their order. The engine owns six stages (startup, first, pre_update,
// fixed_update, update, post_update, last); a plugin adds its own next to them
// with one call, so the frame's shape is stated where the stage is needed:
//
//   inline constexpr Stage physics_step{"PhysicsStep"};
//   app.add_stage_after(Stage::update, physics_step);
//
// Within a stage, systems run on one thread in registration order, except where
// a constraint moves one. A constraint names a system (its registered name or
// its plain function) or a set: a label that a plugin publishes for its systems
// so that others can order against it without knowing its functions:
//
//   inline constexpr SystemSet aim{"aim"};                 // weapons/plugin.h
//   app.add_system(Stage::update, "update_turrets", update_turrets).in_set(aim);
//   app.configure_set(Stage::update, camera_sets::mouse).before(aim);   // the assembly
//
// A constraint naming nothing in its stage is fatal when the stage first runs.
// `fixed_update` (and any stage added next to it) runs zero or more times a
// frame from an accumulator (engine/fixed_tick.h). Commands issued in a stage
// apply at its end.
//
// Systems also say what they read and write (`.reads<A>()`, `.writes<B>()`), so
// that `ambiguities()` can list the pairs whose order nothing states.
#pragma once

#include "engine/fwd.h"
#include "engine/type_info.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// A stage's label. Two labels with the same name are the same stage.
class Stage {
 public:
  constexpr explicit Stage(std::string_view name) : name_(name) {}
  constexpr std::string_view name() const { return name_; }
  constexpr bool operator==(const Stage& other) const { return name_ == other.name_; }

  // The engine's own stages, in frame order (startup runs once, before the first frame).
  static const Stage startup, first, pre_update, fixed_update, update, post_update, last;

 private:
  std::string_view name_;
};
inline constexpr Stage Stage::startup{"Startup"};
inline constexpr Stage Stage::first{"First"};
inline constexpr Stage Stage::pre_update{"PreUpdate"};
inline constexpr Stage Stage::fixed_update{"FixedUpdate"};
inline constexpr Stage Stage::update{"Update"};
inline constexpr Stage Stage::post_update{"PostUpdate"};
inline constexpr Stage Stage::last{"Last"};

// A label a plugin publishes for some of its systems.
class SystemSet {
 public:
  constexpr explicit SystemSet(std::string_view name) : name_(name) {}
  constexpr std::string_view name() const { return name_; }
  constexpr bool operator==(const SystemSet& other) const { return name_ == other.name_; }

 private:
  std::string_view name_;
};

using SystemFn = std::function<void(World&)>;
using SystemFnPtr = void (*)(World&);

// Names what a constraint orders against: a system by its registered name or by
// the plain function it was registered with, or every system of a set.
struct SystemRef {
  SystemRef(std::string n) : name(std::move(n)) {}
  SystemRef(const char* n) : name(n) {}
  SystemRef(SystemFnPtr f) : fn(f) {}
  SystemRef(SystemSet s) : name(s.name()), is_set(true) {}
  std::string name;
  SystemFnPtr fn = nullptr;
  bool is_set = false;
};

// One type a system touches, for the ambiguity report.
struct Access {
  std::string_view type;
  bool write = false;
};

struct SystemEntry {
  std::string name;
  SystemFn fn;
  SystemFnPtr fn_ptr = nullptr;  // set when registered with a plain function
  std::vector<SystemRef> after;
  std::vector<SystemRef> before;
  std::vector<std::string_view> sets;
  std::vector<Access> access;
  bool at_end = false;
  bool access_declared = false;
};

// Returned by add_system and order_system: constraints, sets and data access.
// A constraint naming no system of the same stage is fatal when the stage is
// first resolved, so a plugin added later may still register the named system.
class SystemConfig {
 public:
  SystemConfig(SystemEntry* e, bool* dirty) : e_(e), dirty_(dirty) {}
  SystemConfig& after(SystemRef ref);
  SystemConfig& before(SystemRef ref);
  SystemConfig& in_set(SystemSet set);
  // After every other system of its stage that is not itself at the end, whoever
  // registers them and whenever: where a renderer or a frame's last word belongs.
  SystemConfig& at_end();
  template <typename... T>
  SystemConfig& reads() {
    (add_access(type_name_v<T>, false), ...);
    return *this;
  }
  template <typename... T>
  SystemConfig& writes() {
    (add_access(type_name_v<T>, true), ...);
    return *this;
  }
  // For a system that touches nothing another system could see (it prints, say).
  SystemConfig& touches_nothing();

 private:
  void add_access(std::string_view type, bool write);
  SystemEntry* e_;
  bool* dirty_;
};

// Constraints that apply to every system of a set in one stage.
class SetConfig {
 public:
  SetConfig(std::vector<SystemRef>* after, std::vector<SystemRef>* before, bool* dirty)
      : after_(after), before_(before), dirty_(dirty) {}
  SetConfig& after(SystemRef ref);
  SetConfig& before(SystemRef ref);

 private:
  std::vector<SystemRef>* after_;
  std::vector<SystemRef>* before_;
  bool* dirty_;
};

// Two systems of one stage whose order nothing states although one writes what
// the other reads or writes.
struct Ambiguity {
  std::string stage;
  std::string first;  // the earlier registered of the two
  std::string second;
  std::vector<std::string> types;  // what they share
};

class Schedule {
 public:
  Schedule();

  // A new stage right after or before one that exists. A stage next to
  // fixed_update (or to a stage added next to it) runs with the fixed tick.
  void add_stage_after(Stage anchor, Stage stage);
  void add_stage_before(Stage anchor, Stage stage);
  bool has_stage(Stage stage) const;
  // The stages of one frame, in order (startup not included).
  std::vector<Stage> frame_stages() const;
  bool in_fixed_tick(Stage stage) const;

  SystemConfig add(Stage stage, std::string name, SystemFn fn);
  // Constraints on a system already registered, for an app that orders systems of
  // plugins which do not know each other. Fatal if the stage has no such system.
  SystemConfig order(Stage stage, const SystemRef& system);
  SetConfig configure_set(Stage stage, SystemSet set);

  // Runs one stage's systems in order, then applies the commands they issued.
  void run_stage(Stage stage, World& world);
  // One frame: every frame stage in order, the fixed-tick stages `fixed_runs()`
  // times where they stand (`before_tick` before each run). `stop` is asked
  // before each stage.
  void run_frame(World& world, const std::function<uint32_t()>& fixed_runs, const std::function<void()>& before_tick,
                 const std::function<bool()>& stop);

  // The order the stage will run in (after constraints are resolved).
  std::vector<std::string> system_names(Stage stage);
  bool contains(Stage stage, std::string_view name) const;
  // Unordered pairs that touch the same data, and systems that declared nothing.
  std::vector<Ambiguity> ambiguities();
  std::vector<std::string> undeclared_access();

 private:
  struct SetConstraints {
    std::string name;
    std::vector<SystemRef> after;
    std::vector<SystemRef> before;
  };
  struct StageSystems {
    explicit StageSystems(Stage s) : label(s) {}
    Stage label;
    bool fixed = false;
    std::vector<std::unique_ptr<SystemEntry>> systems;
    std::vector<SystemEntry*> order;
    std::vector<std::unique_ptr<SetConstraints>> sets;
    bool dirty = true;
    // predecessors after resolve, by index into `systems`
    std::vector<std::vector<size_t>> preds;
  };
  StageSystems& stage_of(Stage stage, std::string_view what);
  const StageSystems* find_stage(Stage stage) const;
  void insert_stage(Stage anchor, Stage stage, bool after);
  void resolve(StageSystems& st);
  void run(StageSystems& st, World& world);
  // Indices of the stage's systems `ref` names; fatal if there are none.
  std::vector<size_t> find(const StageSystems& st, const SystemRef& ref, std::string_view constraint,
                           std::string_view owner) const;
  std::string describe(const SystemRef& ref) const;

  std::vector<std::unique_ptr<StageSystems>> stages_;  // startup first, then the frame in order
};

}  // namespace zk
