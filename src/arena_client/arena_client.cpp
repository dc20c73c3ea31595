#include "arena_client/arena_client.h"

#include "arena_client/arena_connection.h"
#include "arena_client/display.h"
#include "arena_client/game_state.h"
#include "arena_client/input_timeline.h"
#include "arena_client/own_shots.h"
#include "arena_client/own_tank.h"
#include "arena_client/remote_entities.h"
#include "arena_client/stand_ins.h"
#include "arena_client/stats.h"
#include "arena_client/tank_condition.h"
#include "camera/camera.h"
#include "engine/app.h"
#include "engine/events.h"
#include "engine/fixed_tick.h"
#include "engine/input.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "messages/messages.h"
#include "networking/arena_stats.h"
#include "networking/network_packet.h"
#include "networking/network_stats.h"
#include "particles/particles.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "tank/plugin.h"
#include "tank/replication.h"
#include "tank/tank_physics.h"
#include "weapons/bullet.h"
#include "weapons/plugin.h"

#include <algorithm>

namespace zk {

namespace {

// A longer jump of the timeline is not simulated whole (a frame of physics would take too long).
constexpr double max_simulated_ticks = 12.0;

double tick_seconds(const ReplicationRegistry& registry) { return 1.0 / double(registry.tick_rate()); }

InputFrame current_input(World& world) {
  const auto& keys = world.resource<ButtonInput<KeyCode>>();
  const auto& buttons = world.resource<ButtonInput<MouseButton>>();
  int throttle = 0, steer = 0;
  if (keys.pressed(KeyCode::w)) throttle += 127;
  if (keys.pressed(KeyCode::s)) throttle -= 127;
  if (keys.pressed(KeyCode::a)) steer += 127;
  if (keys.pressed(KeyCode::d)) steer -= 127;
  InputFrame f;
  f.throttle = int8_t(throttle);
  f.steer = int8_t(steer);
  const glm::vec2 aim = world.resource<WorldMousePos>().position;
  f.aim_x = aim.x;
  f.aim_y = aim.y;
  if (buttons.pressed(MouseButton::left)) f.buttons |= input_button_left;
  if (buttons.pressed(MouseButton::right)) f.buttons |= input_button_right;
  return f;
}

// How far the own tank drives on this frame, and the inputs for the ticks it finished.
struct ArenaInputs {
  uint64_t fixed_seen = 0;  // the engine's fixed tick at the last frame

  void operator()(World& world) {
    const uint64_t fixed_now = world.resource<FixedTime>().tick();
    const auto frame_ticks = uint32_t(std::min<uint64_t>(fixed_now - fixed_seen, 1000));
    fixed_seen = fixed_now;
    const ArenaConnection& c = world.resource<ArenaConnection>();
    PhysicsConfig& physics = world.resource<PhysicsConfig>();
    if (!c.session.joined()) {
      physics.frame_time.reset();
      return;
    }
    InputTimeline& timeline = world.resource<InputTimeline>();
    const auto& registry = world.resource<ReplicationRegistry>();
    const Instant now = Clock::now();
    timeline.steer_lead(round_trip_ms(world, c) / 1000.0 / tick_seconds(registry));
    // The physics simulates exactly the timeline's whole ticks, so that the
    // tank here has driven as many ticks as the inputs sent for it, each the
    // server's length: the server drives it one tick per input.
    const double ticks = timeline.advance(frame_ticks, c.clock.server_tick(now) + timeline.lead());
    physics.frame_time = float(std::min(ticks, max_simulated_ticks) * tick_seconds(registry));
    // The keys once: the input sent, and the own tank driven by what the
    // server will make of it.
    const InputFrame frame = current_input(world);
    TankControls controls{control_unit(frame.throttle), control_unit(frame.steer)};
    const OwnTankState& own_tank = world.resource<OwnTankState>();
    // A destroyed tank stands where it was until it respawns: the server
    // ignores the keys, so the prediction does too (the input still goes).
    if (world.resource<ArenaGame>().rules &&
        own_tank_destroyed(world.resource<RemoteFields>().condition, c.buffer.get(), own_tank.net_id))
      controls = {};
    const Entity own = own_tank.body;
    if (TankControls* driven = world.valid(own) ? world.get<TankControls>(own) : nullptr) *driven = controls;
    const uint32_t taken_before = timeline.last_input_tick();
    auto inputs = timeline.take(frame, controls, c.acked_sequence);
    if (!inputs) return;
    if (!(c.session.features() & arena_feature_compact_inputs)) {
      send_event(world,
                 NetworkPacket{encode(ClientPacket(std::move(*inputs))), {}, Delivery::unreliable, Ordering::none()});
      return;
    }
    // Two ticks a datagram, each with the two before them again, so that one
    // lost datagram loses no input; a frame that finished more goes at once.
    unsent_ticks += inputs->newest_tick - taken_before;
    if (unsent_ticks < compact_ticks_per_datagram) return;
    inputs->frames.resize(std::min(inputs->frames.size(), size_t(unsent_ticks) + compact_ticks_per_datagram));
    unsent_ticks = 0;
    send_event(
        world,
        NetworkPacket{
            encode(ClientPacket(CompactInputs{std::move(*inputs)})), {}, Delivery::unreliable, Ordering::none()});
  }

  static constexpr uint32_t compact_ticks_per_datagram = 2;
  uint32_t unsent_ticks = 0;  // finished ticks not sent yet (compact inputs only)
};

void arena_show(World& world) {
  ArenaConnection& c = world.resource<ArenaConnection>();
  ArenaStats& stats = world.resource<ArenaStats>();
  if (!c.session.joined()) {
    // Out of the arena: nothing but the server's last words, if it said any.
    const auto& left = c.session.left();
    const std::string_view said =
        left && left->kind == LeftReason::Kind::farewell ? std::string_view(left->text) : std::string_view();
    if (stats.joined) stats = ArenaStats{};
    if (stats.farewell != said) stats.farewell = said;
    world.resource<ShownArena>().state = SnapshotState{};
    stats.link = c.link;
    return;
  }
  stats.farewell.clear();
  stats.link = c.link;
  const auto& registry = world.resource<ReplicationRegistry>();
  OwnShots& shots = world.resource<OwnShots>();
  const Instant now = Clock::now();
  const double tick = draw_others(world, registry, *c.buffer, c.clock, world.resource<OwnTankState>().net_id, shots,
                                  now, world.resource<ShownArena>());
  take_back_unmatched(world, shots, c.player);
  ArenaFrameFigures frame;
  frame.player = c.player;
  frame.round_trip_ms = round_trip_ms(world, c);
  frame.render_tick = tick;
  frame.server_tick = c.clock.server_tick(now);
  frame.interpolation_delay_ms = c.clock.delay() * 1000.0;
  if (const auto* network = world.get_resource<NetworkStats>()) frame.transport_loss_percent = network->loss_percent();
  fill_arena_stats(stats, world.resource<ArenaClientStats>(), shots, frame, now);
}

// After the physics: the pose the client predicted for this input tick, and the
// own tank drawn where the correction's blend has got to.
void arena_record(World& world) {
  const ArenaConnection& c = world.resource<ArenaConnection>();
  if (!c.session.joined()) return;
  const double input_tick = world.resource<InputTimeline>().input_tick();
  // What the physics drove stands on the last whole tick; the picture is
  // carried on by the part of a tick the frame is past it.
  const FixedTime& fixed = world.resource<FixedTime>();
  const float ahead = float(fixed.fraction() * fixed.step_seconds());
  ArenaPicture& picture = world.resource<ArenaPicture>();
  const auto moved = draw_own_tank(world, world.resource<OwnTankState>(), picture, input_tick,
                                   world.resource<Time>().delta_seconds(), ahead);
  if (moved) world.resource<ArenaStats>().frame_correction = *moved;
  draw_own_shots_ahead(world, picture, c.player, ahead);
}

void arena_undraw(World& world) { undraw(world, world.resource<ArenaPicture>()); }

}  // namespace

void ArenaClientPlugin::build(App& app) const {
  app.insert_resource(ArenaStats{});
  register_remote_spawns(app.world().init_resource<ReplicationRegistry>());
  ArenaConnection connection;
  connection.spawn_local = spawn_local;
  app.insert_resource(std::move(connection));
  app.insert_resource(InputTimeline{});
  app.insert_resource(OwnTankState{});
  app.insert_resource(StandIns{});
  app.insert_resource(OwnShots{});
  app.insert_resource(ArenaClientStats{});
  app.insert_resource(ArenaGame{});
  app.insert_resource(ArenaPicture{});
  app.insert_resource(ShownArena{});
  app.insert_resource(RemoteFields{});
  // Once every plugin has declared its fields: one the client reads and none
  // declared stops the app here.
  app.add_startup_system(
         "resolve_remote_fields",
         [](World& world) { world.resource<RemoteFields>() = RemoteFields(world.resource<ReplicationRegistry>()); })
      .reads<ReplicationRegistry>()
      .writes<RemoteFields>();
  // The engine's fixed tick is the server's: the own tank is driven tick by tick on it.
  app.set_fixed_rate(double(app.world().resource<ReplicationRegistry>().tick_rate()));
  app.add_system(Stage::first, "arena_undraw", arena_undraw).writes<ArenaPicture, Transform>();
  // What the server said, then this frame's inputs, then the others placed:
  // all before the own tank drives, the turrets aim and the guns fire, so
  // that they act on this frame's picture.
  add_arena_receive(app);
  app.add_system(Stage::update, "arena_inputs", ArenaInputs{})
      .in_set(ArenaClientSet::inputs)
      .after(ArenaClientSet::receive)
      .after(CameraSet::mouse)
      .reads<ButtonInput<KeyCode>, ButtonInput<MouseButton>, WorldMousePos, NetworkStats, ReplicationRegistry,
             FixedTime, ArenaConnection, OwnTankState, ArenaGame, RemoteFields>()
      .writes<InputTimeline, Events<NetworkPacket>, PhysicsConfig, TankControls>();
  app.add_system(Stage::update, "arena_show", arena_show)
      .in_set(ArenaClientSet::show)
      .after(ArenaClientSet::inputs)
      .reads<ReplicationRegistry, Bullet, PlayerNumber, NetworkStats, OwnTankState>()
      .writes<ArenaConnection, OwnShots, ArenaClientStats, ArenaStats, Replicated, Transform, TankProxy, ShownArena>();
  for (SystemSet later : {TankSet::drive, WeaponSet::aim, WeaponSet::fire, WeaponSet::bullets, ParticleSet::age})
    app.configure_set(Stage::update, ArenaClientSet::show).before(later);
  app.add_system(Stage::post_update, "arena_record", arena_record)
      .in_set(ArenaClientSet::record)
      .before(TransformSet::propagate)
      .reads<Time, FixedTime, Velocity, Bullet, PlayerNumber, Replicated, ArenaConnection, InputTimeline>()
      .writes<OwnTankState, ArenaPicture, ArenaStats, Transform>();
}

}  // namespace zk
