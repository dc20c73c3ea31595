#include "engine/schedule.h"

#include "base/fatal.h"
#include "engine/world.h"

#include <algorithm>

namespace zk {

std::string_view stage_name(Stage s) {
  switch (s) {
    case Stage::Startup: return "Startup";
    case Stage::First: return "First";
    case Stage::PreUpdate: return "PreUpdate";
    case Stage::Update: return "Update";
    case Stage::PhysicsSync: return "PhysicsSync";
    case Stage::PhysicsStep: return "PhysicsStep";
    case Stage::PhysicsWriteback: return "PhysicsWriteback";
    case Stage::PostUpdate: return "PostUpdate";
    case Stage::PhysicsRemoval: return "PhysicsRemoval";
    case Stage::Last: return "Last";
    case Stage::Count: break;
  }
  return "?";
}

SystemConfig Schedule::add(Stage stage, std::string name, SystemFn fn) {
  ZK_ASSERT(stage != Stage::Count, "no such stage");
  ZK_ASSERT(static_cast<bool>(fn), "system `{}` has no function", name);
  auto& st = stages_[static_cast<size_t>(stage)];
  st.systems.push_back(std::make_unique<SystemEntry>(SystemEntry{std::move(name), std::move(fn), {}, {}}));
  st.dirty = true;
  return SystemConfig(st.systems.back().get());
}

bool Schedule::contains(Stage stage, std::string_view name) const {
  const auto& sys = stages_[static_cast<size_t>(stage)].systems;
  return std::any_of(sys.begin(), sys.end(), [&](const auto& s) { return s->name == name; });
}

// Stable topological order: repeatedly take the earliest-registered system whose
// predecessors are all placed. Constraints naming systems absent from the stage
// are ignored, so a plugin may order itself against an optional one.
void Schedule::resolve(Stage stage) {
  auto& st = stages_[static_cast<size_t>(stage)];
  if (!st.dirty) return;
  const size_t n = st.systems.size();
  std::vector<std::vector<size_t>> preds(n);
  auto find = [&](std::string_view name, std::vector<size_t>& out) {
    for (size_t j = 0; j < n; ++j)
      if (st.systems[j]->name == name) out.push_back(j);
  };
  for (size_t i = 0; i < n; ++i) {
    for (const auto& a : st.systems[i]->after) find(a, preds[i]);
    for (const auto& b : st.systems[i]->before) {
      std::vector<size_t> succ;
      find(b, succ);
      for (size_t j : succ) preds[j].push_back(i);
    }
  }
  std::vector<bool> placed(n, false);
  st.order.clear();
  while (st.order.size() < n) {
    bool progress = false;
    for (size_t i = 0; i < n; ++i) {
      if (placed[i]) continue;
      bool ready = std::all_of(preds[i].begin(), preds[i].end(), [&](size_t p) { return placed[p] || p == i; });
      if (!ready) continue;
      placed[i] = true;
      st.order.push_back(st.systems[i].get());
      progress = true;
      break;
    }
    if (!progress) fatal("the ordering constraints of stage {} form a cycle", stage_name(stage));
  }
  st.dirty = false;
}

std::vector<std::string> Schedule::system_names(Stage stage) {
  resolve(stage);
  std::vector<std::string> out;
  for (auto* s : stages_[static_cast<size_t>(stage)].order) out.push_back(s->name);
  return out;
}

void Schedule::run_stage(Stage stage, World& world) {
  resolve(stage);
  auto& st = stages_[static_cast<size_t>(stage)];
  // Index loop: a system may register others (only plugins do, but be safe).
  for (size_t i = 0; i < st.order.size(); ++i) {
    SystemEntry* s = st.order[i];
    world.set_current_system(s->name);
    s->fn(world);
  }
  world.set_current_system({});
  world.apply_commands();
}

}  // namespace zk
