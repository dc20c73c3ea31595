// The frame schedule: a start-up stage run once, then every frame the stages in
// the order below. Systems run on one thread in registration order within their
// stage, except where an `after` / `before` constraint moves one. Commands issued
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

inline constexpr std::array<Stage, 9> frame_stages{
    Stage::First,       Stage::PreUpdate, Stage::Update,         Stage::PhysicsSync, Stage::PhysicsStep,
    Stage::PhysicsWriteback, Stage::PostUpdate, Stage::PhysicsRemoval, Stage::Last};

std::string_view stage_name(Stage s);

using SystemFn = std::function<void(World&)>;

struct SystemEntry {
  std::string name;
  SystemFn fn;
  std::vector<std::string> after;
  std::vector<std::string> before;
};

// Returned by add_system to add ordering constraints.
class SystemConfig {
 public:
  explicit SystemConfig(SystemEntry* e) : e_(e) {}
  SystemConfig& after(std::string name) {
    e_->after.push_back(std::move(name));
    return *this;
  }
  SystemConfig& before(std::string name) {
    e_->before.push_back(std::move(name));
    return *this;
  }

 private:
  SystemEntry* e_;
};

class Schedule {
 public:
  SystemConfig add(Stage stage, std::string name, SystemFn fn);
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
  std::array<StageSystems, static_cast<size_t>(Stage::Count)> stages_;
};

}  // namespace zk
