/*
 * Builds the list of replicated kinds and their fields, answers lookups by name and hashes the
 * result. Position is identity: a kind's id is its index in kinds_ and a field's number its index
 * in the kind's fields, so entries are only appended. A builder holds a kind index, and its calls
 * edit that kind in place. Fields must exist before mark_position or predict names them; a missing
 * or repeated field name ends in fatal.
 */
#include "replication/registry.h"

#include "base/fatal.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace zk {

int KindLayout::field_index(std::string_view field) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == field) return static_cast<int>(i);
  return -1;
}

// ---- registration

KindLayout& ReplicationRegistry::KindBuilder::layout() { return registry_->kinds_[kind_]; }

ReplicationRegistry::KindBuilder& ReplicationRegistry::KindBuilder::field(std::string name, Quantizer q,
                                                                          FieldGetter get, FieldSetter set) {
  // Looked up by index on each call, because declare_kind can grow kinds_ and move the layouts,
  // which would leave a stored reference dangling.
  KindLayout& k = layout();
  if (k.field_index(name) >= 0) fatal("replicated kind `{}` already has a field `{}`", k.name, name);
  if (k.fields.size() == max_replicated_fields)
    fatal("replicated kind `{}` cannot take a field `{}`: it has the most fields a kind may have ({})", k.name, name,
          max_replicated_fields);
  if (q.min > q.max || q.scale <= 0.0) fatal("replicated field `{}.{}` has an empty quantizer", k.name, name);
  // The prediction members keep their defaults here, so a field has predictor -1 and stays at its
  // baseline until predict() names it.
  k.fields.push_back({std::move(name), q, std::move(get), std::move(set)});
  return *this;
}

namespace {
int require_field(const KindLayout& k, std::string_view name) {
  const int i = k.field_index(name);
  if (i < 0) fatal("replicated kind `{}` has no field `{}`", k.name, name);
  return i;
}
// Prediction works in whole steps on both ends (no floating point to differ
// between machines): the field's and the rate's scales in a small whole ratio.
bool whole_ratio(double field_scale, double rate_scale, int32_t& num, int32_t& den) {
  const double r = field_scale / rate_scale;
  // Only k or 1/k up to 1024 is accepted, so 3/2 is refused. Position (8) over velocity (4) gives
  // num 2, den 1; angle over angular velocity gives num 16. The tolerance absorbs rounding in
  // scales derived from pi, and the cap keeps num within the bound moved_value needs to stay in 64
  // bits.
  for (int32_t k = 1; k <= 1024; ++k) {
    if (std::abs(r - k) < 1e-9 * k) return num = k, den = 1, true;
    if (std::abs(r * k - 1.0) < 1e-9) return num = 1, den = k, true;
  }
  return false;
}

void set_predictor(KindLayout& k, std::string_view field, std::string_view rate) {
  const int f = require_field(k, field);
  const int v = require_field(k, rate);
  FieldLayout& fs = k.fields[size_t(f)];
  const Quantizer& vq = k.fields[size_t(v)].quantizer;
  if (vq.wraps || !whole_ratio(fs.quantizer.scale, vq.scale, fs.rate_num, fs.rate_den))
    fatal("replicated kind `{}`: `{}` cannot be predicted from `{}` (a wrapping rate, or scales in no whole ratio)",
          k.name, field, rate);
  fs.predictor = v;
}
}  // namespace

ReplicationRegistry::KindBuilder& ReplicationRegistry::KindBuilder::mark_position(std::string_view x,
                                                                                  std::string_view y) {
  KindLayout& k = layout();
  k.position_x = require_field(k, x);
  k.position_y = require_field(k, y);
  return *this;
}

ReplicationRegistry::KindBuilder& ReplicationRegistry::KindBuilder::predict(std::string_view field,
                                                                            std::string_view rate) {
  KindLayout& k = layout();
  // An exact field name wins; otherwise both names are vec2 bases, so "position" and "velocity"
  // link position.x to velocity.x, then position.y to velocity.y.
  if (k.field_index(field) >= 0) {
    set_predictor(k, field, rate);
    return *this;
  }
  for (const char* axis : {".x", ".y"}) set_predictor(k, std::string(field) + axis, std::string(rate) + axis);
  return *this;
}

ReplicationRegistry::KindBuilder& ReplicationRegistry::KindBuilder::on_spawn(SpawnHook hook) {
  // A later call replaces the hook, so of several modules sharing a kind the last one wins.
  layout().on_spawn = std::move(hook);
  return *this;
}

ReplicationRegistry::KindBuilder& ReplicationRegistry::KindBuilder::on_despawn(DespawnHook hook) {
  layout().on_despawn = std::move(hook);
  return *this;
}

ReplicationRegistry::KindBuilder ReplicationRegistry::declare_kind(std::string_view name) {
  for (size_t i = 0; i < kinds_.size(); ++i)
    if (kinds_[i].name == name) return KindBuilder(*this, static_cast<uint16_t>(i));
  // 65536 kinds fit, the last with id 65535; one more would wrap to 0 in a uint16_t.
  if (kinds_.size() > 0xffff) fatal("too many replicated kinds");
  kinds_.push_back(KindLayout{std::string(name), {}, -1, -1, {}, {}});
  return KindBuilder(*this, static_cast<uint16_t>(kinds_.size() - 1));
}

uint16_t ReplicationRegistry::kind_id(std::string_view name) const {
  for (size_t i = 0; i < kinds_.size(); ++i)
    if (kinds_[i].name == name) return static_cast<uint16_t>(i);
  fatal("no replicated kind `{}` is registered", name);
}

FieldHandle ReplicationRegistry::field(std::string_view kind, std::string_view name) const {
  const uint16_t id = kind_id(kind);
  const int i = require_field(kinds_[id], name);
  return FieldHandle{id, uint8_t(i), kinds_[id].fields[size_t(i)].quantizer};
}

void ReplicationRegistry::set_tick_rate(uint32_t hz) {
  ZK_ASSERT(hz > 0, "a tick rate of 0");
  tick_rate_ = hz;
}

uint64_t ReplicationRegistry::fingerprint() const {
  // FNV-1a over everything that changes how bytes are read.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  auto mix_text = [&](std::string_view s) {
    mix(s.data(), s.size());
    // One extra byte ends each text, so the names "ab", "c" do not hash like "a", "bc".
    mix("", 1);
  };
  mix(&tick_rate_, sizeof tick_rate_);
  for (const KindLayout& k : kinds_) {
    mix_text(k.name);
    for (const FieldLayout& f : k.fields) {
      mix_text(f.name);
      mix(&f.quantizer.scale, sizeof f.quantizer.scale);
      const int32_t ints[] = {f.quantizer.min, f.quantizer.max, f.quantizer.wraps ? 1 : 0,
                              f.predictor,     f.rate_num,      f.rate_den};
      // The predictor is a field index, so field order counts here too. Hooks, accessors and the
      // position marks are left out: two ends may differ in them and still match.
      mix(ints, sizeof ints);
    }
  }
  return h;
}

}  // namespace zk
