// ReplicationRegistry: what a snapshot carries, declared by the module that owns
// it. Each kind of replicated entity (a tank body, a bullet) is a list of scalar
// fields, each with its accessors and its Quantizer; a module adds its kind, or a
// field to another's kind, in its plugin's shared build:
//
//   auto& registry = app.world().init_resource<ReplicationRegistry>();
//   registry.declare_kind("bullet")
//       .position<Transform>([](const Transform& t) { return glm::vec2(t.translation); },
//                            [](Transform& t, glm::vec2 p) { t.translation.x = p.x; t.translation.y = p.y; })
//       .vec2_field<Velocity>("velocity", quantizers::velocity(), ...)
//       .predict("position", "velocity");
//
// Kind ids and field order follow registration order, so client and server must
// add the same plugins in the same order; `fingerprint()` lets them check it.
//
//   capture(world, registry, tick)   every Replicated entity, quantized, by net id
//   apply(world, registry, state)    writes the state back: matched entities get
//                                    their fields; unknown net ids go to the kind's
//                                    on_spawn hook, then get theirs; vanished ones to on_despawn
//                                    (default: despawn_recursive)
#pragma once

// Only names World and Entity: a file that registers fields includes
// engine/world.h, and the decoder builds without the engine.
#include "engine/fwd.h"
#include "replication/quantize.h"
#include "replication/snapshot_state.h"

#include <glm/vec2.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

using FieldGetter = std::function<float(World&, Entity)>;
using FieldSetter = std::function<void(World&, Entity, float)>;
// Builds the entity for a net id the client has not seen, directly in the world,
// and returns it; apply then writes the state's fields into it.
using SpawnHook = std::function<Entity(World&, uint32_t net_id, const EntityState&)>;
using DespawnHook = std::function<void(World&, Entity)>;

struct FieldLayout {
  std::string name;
  Quantizer quantizer;
  FieldGetter get;  // 0 when the entity lacks what it reads
  FieldSetter set;  // nothing when the entity lacks what it writes
  // Between snapshots the field moves by the rate field `predictor` (or stays,
  // at -1): rate steps × ticks × rate_num / (rate_den × tick rate) of its own.
  int predictor = -1;
  int32_t rate_num = 1;
  int32_t rate_den = 1;
};

struct KindLayout {
  std::string name;
  std::vector<FieldLayout> fields;
  int position_x = -1;  // the fields giving the entity's world position, for priority
  int position_y = -1;
  SpawnHook on_spawn;
  DespawnHook on_despawn;

  int field_index(std::string_view field) const;
};

// One field of one kind, looked up once when the app is built: reading a state
// through it compares no names, and a field nobody declared stops the app at
// start-up instead of reading as 0 for ever.
struct FieldHandle {
  uint16_t kind = 0;
  uint8_t index = 0;
  Quantizer quantizer;
  // The field's value in `state`, dequantized; nothing for a state of another kind.
  std::optional<float> read(const EntityState& state) const {
    if (state.kind != kind || index >= state.field_count) return std::nullopt;
    return quantizer.dequantize(state.values[index]);
  }
  float read_or(const EntityState& state, float fallback) const { return read(state).value_or(fallback); }
};

class ReplicationRegistry {
 public:
  class KindBuilder {
   public:
    KindBuilder(ReplicationRegistry& registry, uint16_t kind) : registry_(&registry), kind_(kind) {}
    uint16_t id() const { return kind_; }

    KindBuilder& field(std::string name, Quantizer q, FieldGetter get, FieldSetter set);
    // One float of component C.
    template <typename C, typename Get, typename Set>
    KindBuilder& field(std::string name, Quantizer q, Get get, Set set) {
      return field(
          std::move(name), q,
          [get](auto& w, auto e) {
            const C* c = w.template get<C>(e);
            return c ? static_cast<float>(get(*c)) : 0.0f;
          },
          [set](auto& w, auto e, float v) {
            if (C* c = w.template get<C>(e)) set(*c, v);
          });
    }
    // Two fields "<name>.x" and "<name>.y" from a vec2 of component C.
    template <typename C, typename Get, typename Set>
    KindBuilder& vec2_field(std::string name, Quantizer q, Get get, Set set) {
      field<C>(
          name + ".x", q, [get](const C& c) { return get(c).x; },
          [get, set](C& c, float v) { set(c, glm::vec2(v, get(c).y)); });
      return field<C>(
          name + ".y", q, [get](const C& c) { return get(c).y; },
          [get, set](C& c, float v) { set(c, glm::vec2(get(c).x, v)); });
    }
    // "position.x/y" in world pixels: the entity's place, used to rank by distance.
    template <typename C, typename Get, typename Set>
    KindBuilder& position(Get get, Set set) {
      vec2_field<C>("position", quantizers::position(), get, set);
      return mark_position("position.x", "position.y");
    }
    KindBuilder& mark_position(std::string_view x, std::string_view y);
    // Between snapshots `field` moves by `rate` per second (both scalar fields,
    // or both vec2 fields by their base names). Both ends predict every entity
    // alike, so what moves steadily costs nothing and the wire carries only what
    // the prediction misses. The two quantizers' scales must be in a whole ratio.
    KindBuilder& predict(std::string_view field, std::string_view rate);
    KindBuilder& on_spawn(SpawnHook hook);
    KindBuilder& on_despawn(DespawnHook hook);

   private:
    KindLayout& layout();
    ReplicationRegistry* registry_;
    uint16_t kind_;
  };

  // The kind of that name, added when it is new: modules may add fields to one
  // kind (the weapons add the turret's angle to the tank body) in either order.
  KindBuilder declare_kind(std::string_view name);
  uint16_t kind_id(std::string_view name) const;
  // The field `field` of kind `kind`: fatal when either is not declared, which
  // only a build that registers other plugins than the code reading it can meet.
  FieldHandle field(std::string_view kind, std::string_view field) const;
  const KindLayout* kind(uint16_t id) const { return id < kinds_.size() ? &kinds_[id] : nullptr; }
  size_t kind_count() const { return kinds_.size(); }

  // Server ticks per second: what a snapshot's tick difference means for prediction.
  uint32_t tick_rate() const { return tick_rate_; }
  void set_tick_rate(uint32_t hz);

  // A hash of every kind, field, quantizer and prediction: equal on two ends
  // that read snapshots the same way.
  uint64_t fingerprint() const;

 private:
  std::vector<KindLayout> kinds_;
  uint32_t tick_rate_ = 60;
};

SnapshotState capture(World& world, const ReplicationRegistry& registry, uint32_t tick);
void apply(World& world, const ReplicationRegistry& registry, const SnapshotState& state);

}  // namespace zk
