/*
 * Keeps systems grouped in ordered stages, sorts each stage by its constraints and runs them one
 * after another. Registration and configuration only record entries and mark the stage dirty;
 * resolve turns names, functions and sets into predecessor lists and a run order when the stage is
 * next run or inspected. run_frame walks the stages after start-up and repeats the fixed-tick
 * block as often as its caller asks. The reports at the end use the same predecessor lists and the
 * declared accesses to find pairs whose order is left open.
 */
#include "engine/schedule.h"

#include "base/fatal.h"
#include "engine/world.h"

#include <algorithm>
#include <set>

namespace zk {

// ---- configuration

SystemConfig& SystemConfig::after(SystemRef ref) {
  e_->after.push_back(std::move(ref));
  *dirty_ = true;
  return *this;
}

SystemConfig& SystemConfig::before(SystemRef ref) {
  e_->before.push_back(std::move(ref));
  *dirty_ = true;
  return *this;
}

SystemConfig& SystemConfig::in_set(SystemSet set) {
  e_->sets.push_back(set.name());
  *dirty_ = true;
  return *this;
}

SystemConfig& SystemConfig::at_end() {
  e_->at_end = true;
  *dirty_ = true;
  return *this;
}

SystemConfig& SystemConfig::touches_nothing() {
  // Marks the access as declared while the list stays empty, which keeps the system out of
  // undeclared_access.
  e_->access_declared = true;
  return *this;
}

void SystemConfig::add_access(std::string_view type, bool write) {
  e_->access_declared = true;
  for (Access& a : e_->access)
    if (a.type == type) {
      // Each type has one entry per system, and a write is never weakened by a later read. The
      // ambiguity report relies on this to name a shared type once per pair.
      a.write = a.write || write;
      return;
    }
  e_->access.push_back({type, write});
}

SetConfig& SetConfig::after(SystemRef ref) {
  after_->push_back(std::move(ref));
  *dirty_ = true;
  return *this;
}

SetConfig& SetConfig::before(SystemRef ref) {
  before_->push_back(std::move(ref));
  *dirty_ = true;
  return *this;
}

// ---- stages

Schedule::Schedule() {
  // Start-up must stay at index 0: frame_stages and run_frame begin at 1 to leave it out.
  // insert_stage refuses it as an anchor, so nothing can be placed before it.
  for (Stage s : {Stage::startup, Stage::first, Stage::pre_update, Stage::fixed_update, Stage::update,
                  Stage::post_update, Stage::last}) {
    stages_.push_back(std::make_unique<StageSystems>(s));
  }
  stage_of(Stage::fixed_update, "").fixed = true;
}

const Schedule::StageSystems* Schedule::find_stage(Stage stage) const {
  for (const auto& st : stages_)
    if (st->label == stage) return st.get();
  return nullptr;
}

Schedule::StageSystems& Schedule::stage_of(Stage stage, std::string_view what) {
  if (const StageSystems* st = find_stage(stage)) return const_cast<StageSystems&>(*st);
  fatal("{} names stage {}, which does not exist: add the plugin that declares it first", what, stage.name());
}

bool Schedule::has_stage(Stage stage) const { return find_stage(stage) != nullptr; }

void Schedule::insert_stage(Stage anchor, Stage stage, bool after) {
  if (has_stage(stage)) fatal("stage {} is already in the schedule", stage.name());
  if (anchor == Stage::startup) fatal("stage {} cannot stand next to the start-up stage", stage.name());
  auto it = std::find_if(stages_.begin(), stages_.end(), [&](const auto& st) { return st->label == anchor; });
  if (it == stages_.end())
    fatal("stage {} is to stand next to stage {}, which does not exist", stage.name(), anchor.name());
  auto st = std::make_unique<StageSystems>(stage);
  // Taking the flag from the anchor keeps the fixed-tick stages adjacent: a stage put next to a
  // fixed one joins the tick, and one put next to an ordinary stage cannot split the block.
  st->fixed = (*it)->fixed;
  stages_.insert(after ? it + 1 : it, std::move(st));
}

void Schedule::add_stage_after(Stage anchor, Stage stage) { insert_stage(anchor, stage, true); }
void Schedule::add_stage_before(Stage anchor, Stage stage) { insert_stage(anchor, stage, false); }

std::vector<Stage> Schedule::frame_stages() const {
  std::vector<Stage> out;
  for (size_t i = 1; i < stages_.size(); ++i) out.push_back(stages_[i]->label);
  return out;
}

bool Schedule::in_fixed_tick(Stage stage) const {
  const StageSystems* st = find_stage(stage);
  return st && st->fixed;
}

// ---- systems

SystemConfig Schedule::add(Stage stage, std::string name, SystemFn fn) {
  ZK_ASSERT(static_cast<bool>(fn), "system `{}` has no function", name);
  StageSystems& st = stage_of(stage, fmt::format("system `{}`", name));
  // A plain function is kept by address too, so constraints may name it directly.
  const SystemFnPtr* ptr = fn.target<SystemFnPtr>();
  SystemFnPtr fn_ptr = ptr ? *ptr : nullptr;
  auto entry = std::make_unique<SystemEntry>();
  entry->name = std::move(name);
  entry->fn = std::move(fn);
  entry->fn_ptr = fn_ptr;
  st.systems.push_back(std::move(entry));
  st.dirty = true;
  // The entry is owned through a unique_ptr, so the pointer held by the config stays valid when
  // the vector of systems grows.
  return SystemConfig(st.systems.back().get(), &st.dirty);
}

SystemConfig Schedule::order(Stage stage, const SystemRef& system) {
  StageSystems& st = stage_of(stage, "`order`");
  std::vector<size_t> found = find(st, system, "order", "the app");
  // If the reference matches several systems, only the first registered one is configured. find
  // does not return an empty list, so front() is valid.
  return SystemConfig(st.systems[found.front()].get(), &st.dirty);
}

SetConfig Schedule::configure_set(Stage stage, SystemSet set) {
  StageSystems& st = stage_of(stage, fmt::format("set `{}`", set.name()));
  // Configuring the same set again in a stage adds to its constraints instead of replacing them.
  auto it = std::find_if(st.sets.begin(), st.sets.end(), [&](const auto& s) { return s->name == set.name(); });
  if (it == st.sets.end()) {
    st.sets.push_back(std::make_unique<SetConstraints>(SetConstraints{std::string(set.name()), {}, {}}));
    it = st.sets.end() - 1;
  }
  return SetConfig(&(*it)->after, &(*it)->before, &st.dirty);
}

bool Schedule::contains(Stage stage, std::string_view name) const {
  const StageSystems* st = find_stage(stage);
  if (!st) return false;
  return std::any_of(st->systems.begin(), st->systems.end(), [&](const auto& s) { return s->name == name; });
}

// A function reference has no name of its own: use the one it was registered
// under in any stage, so the message points at the misplaced system.
std::string Schedule::describe(const SystemRef& ref) const {
  if (ref.is_set) return "set " + ref.name;
  if (!ref.fn) return ref.name;
  for (const auto& st : stages_)
    for (const auto& s : st->systems)
      if (s->fn_ptr == ref.fn) return s->name;
  return "<a function registered in no stage>";
}

std::vector<size_t> Schedule::find(const StageSystems& st, const SystemRef& ref, std::string_view constraint,
                                   std::string_view owner) const {
  std::vector<size_t> out;
  for (size_t j = 0; j < st.systems.size(); ++j) {
    const SystemEntry& s = *st.systems[j];
    const bool hit = ref.is_set ? std::find(s.sets.begin(), s.sets.end(), ref.name) != s.sets.end()
                     : ref.fn   ? s.fn_ptr == ref.fn
                                : s.name == ref.name;
    if (hit) out.push_back(j);
  }
  // A constraint that matches nothing is fatal, so a misspelt name cannot silently lose its
  // ordering. The same holds for a configured set that no system of the stage has joined by the
  // time it is resolved.
  if (out.empty())
    fatal("`{}` of {} names `{}`, which is no system of stage {}", constraint, owner, describe(ref), st.label.name());
  return out;
}

// Stable topological order: repeatedly take the earliest-registered system whose
// predecessors are all placed. Checked here rather than at `add`, because a plugin
// added later may register the system a constraint names.
void Schedule::resolve(StageSystems& st) {
  if (!st.dirty) return;
  const size_t n = st.systems.size();
  // preds[i] lists the systems that must run before i. An "after" adds to the system's own list, a
  // "before" to the list of the one it names; duplicates do no harm.
  std::vector<std::vector<size_t>> preds(n);
  auto add_edges = [&](size_t i, const std::vector<SystemRef>& after, const std::vector<SystemRef>& before,
                       std::string_view owner) {
    for (const auto& a : after)
      for (size_t j : find(st, a, "after", owner)) preds[i].push_back(j);
    for (const auto& b : before)
      for (size_t j : find(st, b, "before", owner)) preds[j].push_back(i);
  };
  for (size_t i = 0; i < n; ++i) {
    const SystemEntry& s = *st.systems[i];
    add_edges(i, s.after, s.before, s.name);
    // Systems marked at_end wait for all unmarked ones but not for each other, so among themselves
    // registration order decides unless a constraint says otherwise. An unmarked system placed
    // after a marked one makes a cycle.
    if (s.at_end)
      for (size_t j = 0; j < n; ++j)
        if (!st.systems[j]->at_end) preds[i].push_back(j);
  }
  for (const auto& set : st.sets) {
    const std::vector<size_t> members = find(st, SystemSet(set->name), "configure_set", "the app");
    for (size_t i : members) add_edges(i, set->after, set->before, "set " + set->name);
  }
  std::vector<bool> placed(n, false);
  st.order.clear();
  while (st.order.size() < n) {
    bool progress = false;
    for (size_t i = 0; i < n; ++i) {
      if (placed[i]) continue;
      // An edge to itself is ignored, so a set may be ordered after one of its own members: the
      // others wait for that member, and it does not wait for itself.
      bool ready = std::all_of(preds[i].begin(), preds[i].end(), [&](size_t p) { return placed[p] || p == i; });
      if (!ready) continue;
      placed[i] = true;
      st.order.push_back(st.systems[i].get());
      progress = true;
      // Starting over from the first system after each placement is what favours early
      // registration. For A, B, C with A after C, the passes place B, then C, then A.
      break;
    }
    if (!progress) fatal("the ordering constraints of stage {} form a cycle", st.label.name());
  }
  // Kept for ambiguities, which needs the constraints themselves and not just the one order chosen
  // from them.
  st.preds = std::move(preds);
  st.dirty = false;
}

std::vector<std::string> Schedule::system_names(Stage stage) {
  StageSystems& st = stage_of(stage, "`system_names`");
  resolve(st);
  std::vector<std::string> out;
  for (auto* s : st.order) out.push_back(s->name);
  return out;
}

// ---- running

void Schedule::run_stage(Stage stage, World& world) { run(stage_of(stage, "`run_stage`"), world); }

void Schedule::run(StageSystems& st, World& world) {
  resolve(st);
  // Index loop: a system may register others (only plugins do, but be safe).
  for (size_t i = 0; i < st.order.size(); ++i) {
    SystemEntry* s = st.order[i];
    world.set_current_system(s->name);
    s->fn(world);
  }
  world.set_current_system({});
  // Queued commands are applied once the whole stage has run, so later stages see their effects
  // but later systems of this stage do not.
  world.apply_commands();
}

void Schedule::run_frame(World& world, const std::function<uint32_t()>& fixed_runs,
                         const std::function<void()>& before_tick, const std::function<bool()>& stop) {
  for (size_t i = 1; i < stages_.size(); ++i) {
    if (!stages_[i]->fixed) {
      // Stopping is checked between stages, not between systems, so a stage that has begun
      // finishes and its commands are applied.
      if (stop()) return;
      run(*stages_[i], world);
      continue;
    }
    // The fixed-tick stages stand together; run them as one block, n times.
    size_t end = i;
    while (end < stages_.size() && stages_[end]->fixed) ++end;
    // Asked once per block, however many stages it holds. With 2 ticks and fixed stages F and G
    // the order is F, G, F, G, with before_tick ahead of each F; with 0 neither stage runs.
    const uint32_t n = fixed_runs();
    for (uint32_t k = 0; k < n; ++k) {
      before_tick();
      for (size_t j = i; j < end; ++j) {
        if (stop()) return;
        run(*stages_[j], world);
      }
    }
    // The loop's own increment then lands on the first stage after the block.
    i = end - 1;
  }
}

// ---- the ambiguity report

namespace {

// Every system reachable from `from` through predecessor edges.
std::vector<bool> reachable(const std::vector<std::vector<size_t>>& preds, size_t from) {
  // The start is not marked at first; it becomes so only if an edge leads back to it. Marking
  // before pushing queues each system at most once.
  std::vector<bool> seen(preds.size(), false);
  std::vector<size_t> todo{from};
  while (!todo.empty()) {
    size_t i = todo.back();
    todo.pop_back();
    for (size_t p : preds[i])
      if (!seen[p]) {
        seen[p] = true;
        todo.push_back(p);
      }
  }
  return seen;
}

}  // namespace

std::vector<Ambiguity> Schedule::ambiguities() {
  std::vector<Ambiguity> out;
  for (auto& stp : stages_) {
    StageSystems& st = *stp;
    resolve(st);
    const size_t n = st.systems.size();
    std::vector<std::vector<bool>> before(n);  // before[i][j]: j must run before i
    for (size_t i = 0; i < n; ++i) before[i] = reachable(st.preds, i);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j) {
        // A pair ordered through other systems is settled too: if C is after B and B after A, then
        // A and C are not reported.
        if (before[i][j] || before[j][i]) continue;
        std::vector<std::string> shared;
        // Two reads do not conflict; at least one side must write. Systems that declared no access
        // have empty lists and cannot show up here, so undeclared_access shows where this report
        // is blind.
        for (const Access& a : st.systems[i]->access)
          for (const Access& b : st.systems[j]->access)
            if (a.type == b.type && (a.write || b.write)) shared.emplace_back(a.type);
        if (shared.empty()) continue;
        out.push_back({std::string(st.label.name()), st.systems[i]->name, st.systems[j]->name, std::move(shared)});
      }
  }
  return out;
}

std::vector<std::string> Schedule::undeclared_access() {
  std::vector<std::string> out;
  for (const auto& st : stages_)
    for (const auto& s : st->systems)
      if (!s->access_declared) out.push_back(fmt::format("{} ({})", s->name, st->label.name()));
  return out;
}

}  // namespace zk
