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
  // A plain function is kept by address too, so constraints may name it directly.
  const SystemFnPtr* ptr = fn.target<SystemFnPtr>();
  SystemFnPtr fn_ptr = ptr ? *ptr : nullptr;
  st.systems.push_back(std::make_unique<SystemEntry>(SystemEntry{std::move(name), std::move(fn), fn_ptr, {}, {}}));
  st.dirty = true;
  return SystemConfig(st.systems.back().get(), &st.dirty);
}

SystemConfig Schedule::order(Stage stage, const SystemRef& system) {
  ZK_ASSERT(stage != Stage::Count, "no such stage");
  auto& st = stages_[static_cast<size_t>(stage)];
  std::vector<size_t> found = find(stage, system, "order", "the app");
  return SystemConfig(st.systems[found.front()].get(), &st.dirty);
}

bool Schedule::contains(Stage stage, std::string_view name) const {
  const auto& sys = stages_[static_cast<size_t>(stage)].systems;
  return std::any_of(sys.begin(), sys.end(), [&](const auto& s) { return s->name == name; });
}

// A function reference has no name of its own: use the one it was registered
// under in any stage, so the message points at the misplaced system.
std::string Schedule::describe(const SystemRef& ref) const {
  if (!ref.fn) return ref.name;
  for (const auto& st : stages_)
    for (const auto& s : st.systems)
      if (s->fn_ptr == ref.fn) return s->name;
  return "<a function registered in no stage>";
}

std::vector<size_t> Schedule::find(Stage stage, const SystemRef& ref, std::string_view constraint,
                                   std::string_view owner) const {
  const auto& sys = stages_[static_cast<size_t>(stage)].systems;
  std::vector<size_t> out;
  for (size_t j = 0; j < sys.size(); ++j)
    if (ref.fn ? sys[j]->fn_ptr == ref.fn : sys[j]->name == ref.name) out.push_back(j);
  if (out.empty())
    fatal("`{}` of {} names `{}`, which is no system of stage {}", constraint, owner, describe(ref), stage_name(stage));
  return out;
}

// Stable topological order: repeatedly take the earliest-registered system whose
// predecessors are all placed. Checked here rather than at `add`, because a plugin
// added later may register the system a constraint names.
void Schedule::resolve(Stage stage) {
  auto& st = stages_[static_cast<size_t>(stage)];
  if (!st.dirty) return;
  const size_t n = st.systems.size();
  std::vector<std::vector<size_t>> preds(n);
  for (size_t i = 0; i < n; ++i) {
    const SystemEntry& s = *st.systems[i];
    for (const auto& a : s.after)
      for (size_t j : find(stage, a, "after", s.name)) preds[i].push_back(j);
    for (const auto& b : s.before)
      for (size_t j : find(stage, b, "before", s.name)) preds[j].push_back(i);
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
