// The frame schedule: a start-up stage run once, then every frame the stages in
// the order below. Systems run on one thread in registration order within their
// stage, except where an `after` / `before` constraint moves one; a constraint
// naming no system of its stage is fatal. Commands issued
// in a stage apply at its end.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

class World;

enum class Stage : uint8_t {
  Startup,
  First,
  PreUpdate,
  Update,
  PhysicsSync,
  PhysicsStep,
  PhysicsWriteback,
  PostUpdate,
  PhysicsRemoval,
  Last,
  Count
};

inline constexpr std::array<Stage, 9> frame_stages{Stage::First,       Stage::PreUpdate,      Stage::Update,
                                                   Stage::PhysicsSync, Stage::PhysicsStep,    Stage::PhysicsWriteback,
                                                   Stage::PostUpdate,  Stage::PhysicsRemoval, Stage::Last};

std::string_view stage_name(Stage s);

using SystemFn = std::function<void(World&)>;
using SystemFnPtr = void (*)(World&);

// Names a system in an ordering constraint: by its registered name, or by the
// plain function it was registered with (lambdas and function objects go by name).
struct SystemRef {
  SystemRef(std::string n) : name(std::move(n)) {}
  SystemRef(const char* n) : name(n) {}
  SystemRef(SystemFnPtr f) : fn(f) {}
  std::string name;
  SystemFnPtr fn = nullptr;
};

struct SystemEntry {
  std::string name;
  SystemFn fn;
  SystemFnPtr fn_ptr = nullptr;  // set when registered with a plain function
  std::vector<SystemRef> after;
  std::vector<SystemRef> before;
};

// Returned by add_system (and order_system) to add ordering constraints. A
// constraint naming no system of the same stage is fatal when the stage is first
// resolved, so a plugin added later may still register the named system.
class SystemConfig {
 public:
  SystemConfig(SystemEntry* e, bool* dirty) : e_(e), dirty_(dirty) {}
  SystemConfig& after(SystemRef ref) {
    e_->after.push_back(std::move(ref));
    *dirty_ = true;
    return *this;
  }
  SystemConfig& before(SystemRef ref) {
    e_->before.push_back(std::move(ref));
    *dirty_ = true;
    return *this;
  }

 private:
  SystemEntry* e_;
  bool* dirty_;
};

class Schedule {
 public:
  SystemConfig add(Stage stage, std::string name, SystemFn fn);
  // Constraints on a system already registered, for an app that orders systems of
  // plugins which do not know each other. Fatal if the stage has no such system.
  SystemConfig order(Stage stage, const SystemRef& system);
  // Runs one stage's systems in order, then applies the commands they issued.
  void run_stage(Stage stage, World& world);
  // The order the stage will run in (after constraints are resolved).
  std::vector<std::string> system_names(Stage stage);
  bool contains(Stage stage, std::string_view name) const;

 private:
  struct StageSystems {
    std::vector<std::unique_ptr<SystemEntry>> systems;
    std::vector<SystemEntry*> order;
    bool dirty = true;
  };
  void resolve(Stage stage);
  // Indices of the stage's systems `ref` names; fatal if there are none.
  std::vector<size_t> find(Stage stage, const SystemRef& ref, std::string_view constraint,
                           std::string_view owner) const;
  std::string describe(const SystemRef& ref) const;
  std::array<StageSystems, static_cast<size_t>(Stage::Count)> stages_;
};

}  // namespace zk
