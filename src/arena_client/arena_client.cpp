#include "arena_client/arena_client.h"

#include "arena/arena.h"
#include "arena_client/interpolation.h"
#include "arena_client/own_shots.h"
#include "arena_client/prediction.h"
#include "arena_client/remote_entities.h"
#include "arena_client/replay.h"
#include "base/log.h"
#include "camera/camera.h"
#include "engine/app.h"
#include "engine/commands.h"
#include "engine/events.h"
#include "engine/input.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "messages/messages.h"
#include "networking/arena_stats.h"
#include "networking/connected_server.h"
#include "networking/network_packet.h"
#include "networking/network_stats.h"
#include "networking/packet_systems.h"
#include "particles/particles.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "replication/snapshot_codec.h"
#include "tank/plugin.h"
#include "tank/replication.h"
#include "tank/tank_physics.h"
#include "weapons/bullet.h"
#include "weapons/plugin.h"
#include "weapons/replication.h"

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace zk {

namespace {

using namespace std::chrono_literals;

// A lost Connect, Join or announcement is asked again this often: the
// transport resends a reliable message only when a later one's acknowledgement
// shows it lost, so the last of a burst, lost, would never come.
constexpr auto retry_interval = 250ms;
// After the server's ConnectAck, how long the client asks again for an
// announcement that may have been lost. A server that never announces gets a
// few more Connects in that time, then only heartbeats.
constexpr auto announce_wait = 1s;
// The transport's idle timeout: no snapshot for this long ends the game.
constexpr auto snapshot_timeout = 2s;
constexpr size_t inputs_per_message = 8;
// Inputs are made this many ticks beyond the round trip, so that jitter and a
// lost packet (its inputs come with the next) do not make them late; each late
// one the server reports adds a tick, for a while.
constexpr double input_margin_ticks = 3.0;
// Up to a whole round trip of them, for a route whose round trip is not known.
constexpr double max_late_ticks = 30.0;
// The server's word on the own tank below this is the quantizer's rounding and
// the frames' phase, not worth a correction.
constexpr float correction_threshold = 1.0f;  // pixels
constexpr float rotation_threshold = 0.01f;   // radians
constexpr float snap_threshold = 150.0f;      // pixels: beyond this, no blend
constexpr float unmatched_bullet_age = 1.0f;  // seconds
// A matched shot further than this from the server's path is put on it.
constexpr float bullet_stray_distance = 30.0f;  // pixels
// A bullet this much beyond its flight's reach of the own tank cannot hit it
// while a replay lasts: half a tank, a bullet, and the tank's own drive.
constexpr float bullet_reach_margin = 200.0f;  // pixels
// The own tank's timeline: further behind the clock than this, it jumps;
// this far off, it runs a tick more or less in one frame.
constexpr double timeline_jump_ticks = 6.0;
constexpr double timeline_nudge_ticks = 1.5;
// A longer jump is not simulated whole (a frame of physics would take too long).
constexpr double max_simulated_ticks = 12.0;

double tick_seconds(const ReplicationRegistry& registry) { return 1.0 / double(registry.tick_rate()); }

struct ArenaSession {
  enum class Phase { idle, announced, joined };
  Phase phase = Phase::idle;
  bool told_to_leave = false;  // a farewell: no more asking for this attempt
  uint64_t attempt = 0;
  Instant connect_sent{}, acked_at{};
  bool acked = false;
  double handshake_ms = 0.0;  // the last Connect to the ConnectAck
  uint64_t token = 0;
  uint32_t features = 0;  // of the announcement, taken up in the join
  Instant join_sent{};

  uint8_t player = 0;
  uint32_t own_net_id = 0;
  std::unique_ptr<SnapshotReceiver> receiver;
  std::unique_ptr<InterpolationBuffer> buffer;
  SnapshotClock clock;
  Instant last_snapshot_at{};
  uint32_t acked_sequence = 0;
  size_t players = 0;

  double input_tick = 0.0;
  uint32_t last_input_tick = 0;
  double lead = 0.0;
  double late = 0.0;
  Instant late_heard_until{};
  std::deque<InputFrame> recent;
  std::deque<std::pair<uint32_t, TankControls>> sent_controls;  // by tick, ascending: for replays

  Entity own_body = null_entity;
  TankHistory history;
  TankReplay replay;
  CorrectionBlend blend;
  bool offset_drawn = false;
  Transform undrawn;  // the body's place before the correction's offset was added

  struct Proxy {
    Entity body = null_entity;
    std::optional<std::pair<uint32_t, TankPose>> seen;  // the server's last word on it, and its tick
  };
  std::unordered_map<uint32_t, Proxy> proxies;       // another tank's net id -> it now, for the physics
  std::unordered_map<uint32_t, Entity> own_bullets;  // the server's net id -> the bullet fired here
  std::unordered_set<uint32_t> looked_at;            // own bullets of the server already matched or not

  uint64_t shots_matched = 0, shots_unmatched = 0, shots_taken_back = 0;
  std::deque<Instant> snapshot_times;
  std::deque<std::pair<Instant, float>> corrections;
};

// A snapshot's bullets by net id, where its replay drove them by now.
using ReplayedBullets = std::unordered_map<uint32_t, TankReplay::FlyingBullet>;

struct ArenaClientState {
  ArenaSession session;
  std::function<void(World&)> spawn_local;
};

// The round trip the client goes by, in milliseconds: the transport's, or the
// handshake's while the transport has timed nothing.
double round_trip_ms(World& world, const ArenaSession& s) {
  const auto* stats = world.get_resource<NetworkStats>();
  const double transport = stats ? stats->rtt_ms() : 0.0;
  return transport > 0.0 ? transport : s.handshake_ms;
}

void send(World& world, std::vector<uint8_t> bytes, Delivery delivery) {
  send_event(world, NetworkPacket{std::move(bytes), {}, delivery, Ordering::none()});
}

// The local arena's tanks and every bullet go; the caller brings what replaces them.
void clear_tanks_and_bullets(World& world) {
  std::vector<Entity> gone;
  world.view<const Tank>().each([&](Entity e, const Tank&) { gone.push_back(e); });
  world.view<const Replicated>().each([&](Entity e, const Replicated&) { gone.push_back(e); });
  world.view<const Bullet>().each([&](Entity e, const Bullet&) { gone.push_back(e); });
  world.view<const TankProxy>().each([&](Entity e, const TankProxy&) { gone.push_back(e); });
  // A tank is also Replicated: the second time round it is gone already.
  for (Entity e : gone)
    if (world.valid(e)) world.despawn_recursive(e);
}

void leave(World& world, ArenaClientState& state, const char* why) {
  ArenaSession& s = state.session;
  const uint64_t attempt = s.attempt;
  ArenaSession old = std::move(s);
  s = ArenaSession{};
  s.attempt = attempt;
  s.told_to_leave = true;
  if (old.phase != ArenaSession::Phase::joined) return;
  log::info("Left the arena: {}", why);
  clear_tanks_and_bullets(world);
  // Those spawned this frame are not built yet, so not found above: they go
  // once their components have come.
  Commands cmd = world.commands();
  if (world.valid(old.own_body)) cmd.despawn_recursive(old.own_body);
  for (const auto& [net, proxy] : old.proxies)
    if (world.valid(proxy.body)) cmd.despawn_recursive(proxy.body);
  if (state.spawn_local) state.spawn_local(world);
}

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

TankPose body_pose(World& world, Entity body) {
  TankPose p;
  if (const Transform* t = world.get<Transform>(body)) {
    p.position = glm::vec2(t->translation);
    p.rotation = t->rotation_z();
  }
  if (const Velocity* v = world.get<Velocity>(body)) {
    p.velocity = v->linvel;
    p.angular_velocity = v->angvel;
  }
  return p;
}

// A body with a Transform put at `pose`; it keeps its depth.
void set_body_pose(World& world, Entity body, const TankPose& pose) {
  Transform* t = world.get<Transform>(body);
  if (!t) return;
  t->translation = glm::vec3(pose.position, t->translation.z);
  t->set_rotation_z(pose.rotation);
  if (Velocity* v = world.get<Velocity>(body)) *v = Velocity{pose.velocity, pose.angular_velocity};
}

void correct_body(World& world, Entity body, const TankCorrection& c) {
  set_body_pose(world, body, corrected(body_pose(world, body), c));
}

// The own tank driven again from the server's word through the inputs the
// server had not yet applied, as the server will drive it; the others' tanks
// with it, from where the server had them, on their guessed controls, so that
// what pushed or blocked it is replayed too. The records are rewritten, the
// bodies put where the replay ends, and where the bullets got to goes into
// `replayed_bullets`. False when inputs are missing.
bool replay(World& world, ArenaSession& s, const SnapshotState& held, const TankPose& server, double at,
            ReplayedBullets& replayed_bullets) {
  auto controls_for = [&](uint32_t k) -> std::optional<TankControls> {
    auto it = std::lower_bound(s.sent_controls.begin(), s.sent_controls.end(), k,
                               [](const auto& c, uint32_t v) { return c.first < v; });
    if (it == s.sent_controls.end() || it->first != k) return std::nullopt;
    return it->second;
  };
  // Gathered first, so that a replay that cannot finish changes nothing.
  const std::optional<double> newest = s.history.newest_tick();
  if (!newest || !world.valid(s.own_body)) return false;
  // Whole ticks, as sums of frame lengths, may be a hair off.
  constexpr double hair = 1e-3;
  const double first_tick = std::floor(at + hair);
  std::vector<TankControls> own_controls;
  for (double k = first_tick; k < *newest - hair; k += 1.0) {
    const std::optional<TankControls> c = controls_for(uint32_t(k));
    if (!c) return false;
    own_controls.push_back(*c);
  }

  const auto& registry = world.resource<ReplicationRegistry>();
  std::vector<TankPose> poses{server};
  std::vector<TankControls> controls{TankControls{}};
  std::vector<const ArenaSession::Proxy*> others;
  for (const auto& [net, proxy] : s.proxies) {
    const EntityState* es = held.find(net);
    const TankControls* guess = world.valid(proxy.body) ? world.get<TankControls>(proxy.body) : nullptr;
    if (!es || !guess) continue;
    poses.push_back(read_remote_tank(registry, *es).pose);
    controls.push_back(*guess);
    others.push_back(&proxy);
  }
  // The bullets in flight too: one that hits the own tank pushes it. Only
  // those that can reach it before the replay ends, and the player's own that
  // can reach any tank (where they bounce is matched with the shots fired
  // here): hundreds fly where bots fire, and driving them all again every
  // snapshot would slow the frames down.
  const double tick = tick_seconds(registry);
  const float replayed = float((*newest - at) * tick);
  const uint16_t bullet = registry.kind_id(bullet_kind);
  std::vector<TankReplay::FlyingBullet> bullets;
  std::vector<uint32_t> bullet_ids;
  for (const EntityState& e : held.entities) {
    if (e.kind != bullet) continue;
    const RemoteBullet b = read_remote_bullet(registry, e);
    const float reach = glm::length(b.velocity) * replayed + bullet_reach_margin;
    auto reaches = [&](const TankPose& t) { return glm::distance(b.position, t.position) <= reach; };
    if (!(b.player == s.player ? std::any_of(poses.begin(), poses.end(), reaches) : reaches(server))) continue;
    bullets.push_back({b.position, b.velocity});
    bullet_ids.push_back(e.net_id);
  }
  s.replay.start(poses, bullets);
  double from = at;
  s.history.rewrite_from(at, [&](double to, TankPose& record) {
    while (from < to - hair) {
      const double k = std::floor(from + hair);
      const double next = std::min(to, k + 1.0);
      const size_t i = size_t(std::max(0.0, k - first_tick));
      if (i < own_controls.size()) controls[0] = own_controls[i];
      if (!s.replay.step(controls, float((next - from) * tick))) break;
      from = next;
    }
    record = s.replay.pose(0);
  });
  set_body_pose(world, s.own_body, s.replay.pose(0));
  for (size_t i = 0; i < bullet_ids.size(); ++i) replayed_bullets[bullet_ids[i]] = s.replay.bullet(i);
  for (size_t i = 0; i < others.size(); ++i) set_body_pose(world, others[i]->body, s.replay.pose(i + 1));
  return true;
}

void join(World& world, ArenaClientState& state, const Snapshot& snapshot, const SnapshotState& held) {
  ArenaSession& s = state.session;
  const auto& registry = world.resource<ReplicationRegistry>();
  s.phase = ArenaSession::Phase::joined;
  s.player = snapshot.player;
  s.own_net_id = snapshot.your_tank;
  clear_tanks_and_bullets(world);
  RemoteTank own{};
  if (const EntityState* es = held.find(s.own_net_id)) own = read_remote_tank(registry, *es);
  s.own_body = spawn_own_tank(world, s.player, own);
  s.history.clear();
  s.blend.reset();
  s.input_tick = 0.0;
  s.last_input_tick = 0;
  log::info("Joined the arena as player {}", s.player);
}

void reconcile(World& world, ArenaSession& s, const Snapshot& snapshot, const SnapshotState& held, Instant now,
               ReplayedBullets& bullets) {
  if (snapshot.last_input_tick == 0 || !world.valid(s.own_body)) return;
  const EntityState* es = held.find(s.own_net_id);
  if (!es) return;
  const auto& registry = world.resource<ReplicationRegistry>();
  const RemoteTank server = read_remote_tank(registry, *es);
  // The server's state after its tick S is what the client held once it had
  // driven through its input for S. An input that came too late changes
  // nothing here: the server drove that tick all the same, with the newest
  // input it had, and says so in `last_input_tick`.
  const double at = double(snapshot.server_tick) + 1.0;
  const std::optional<TankPose> predicted = s.history.at(at);
  if (!predicted) return;
  const TankPose before = body_pose(world, s.own_body);
  // Replayed on every word of the server, even one that agrees: the others
  // are driven on from where the server had them, and what they do to the
  // own tank with them.
  if (!replay(world, s, held, server.pose, at, bullets)) {
    // Inputs no longer held: the difference as it was, carried on.
    const TankCorrection error = correction_between(server.pose, *predicted);
    if (glm::length(error.position) < correction_threshold && std::abs(error.rotation) < rotation_threshold) return;
    correct_body(world, s.own_body, error);
    s.history.shift_from(at, error);
  }
  const TankPose after = body_pose(world, s.own_body);
  const TankPose moved = pose_difference(after, before);
  const float size = glm::length(moved.position);
  // Too little to see is taken at once; more is shown over the blend's time.
  if (size < correction_threshold && std::abs(moved.rotation) < rotation_threshold) return;
  if (size < snap_threshold) s.blend.correct(moved.position, moved.rotation);
  else s.blend.reset();
  if (size >= correction_threshold) s.corrections.emplace_back(now, size);
}

// Others' tanks on the own tank's timeline, unseen: the server's state after
// its tick S is where they were at input tick S + 1 here. Each snapshot puts
// them there, carried on to now by their velocity, with the controls the
// server drove them with (when it sends them) or else guessed ones; the own
// tank's replay then drives them on from there, with what they meet.
void reconcile_proxies(World& world, ArenaSession& s, const SnapshotState& held, std::span<const TankControl> told) {
  const auto& registry = world.resource<ReplicationRegistry>();
  const uint16_t tank = registry.kind_id(tank_body_kind);
  const double at = double(held.tick) + 1.0;
  const float ahead = float(std::max(0.0, s.input_tick - at) * tick_seconds(registry));
  std::unordered_set<uint32_t> present;
  for (const EntityState& e : held.entities) {
    if (e.kind != tank || e.net_id == s.own_net_id) continue;
    present.insert(e.net_id);
    const TankPose server = read_remote_tank(registry, e).pose;
    ArenaSession::Proxy& proxy = s.proxies[e.net_id];
    TankPose now = server;
    now.position += now.velocity * ahead;
    now.rotation += now.angular_velocity * ahead;
    const auto control =
        std::find_if(told.begin(), told.end(), [&](const TankControl& c) { return c.tank == e.net_id; });
    std::optional<TankControls> driven;
    if (control != told.end()) driven = TankControls{control_unit(control->throttle), control_unit(control->steer)};
    if (!world.valid(proxy.body)) {
      proxy.body = spawn_tank_proxy(world, now, driven.value_or(TankControls{}));
    } else {
      // It may have been spawned by this frame's earlier snapshot, and not be built yet.
      place_tank_proxy(world, proxy.body, now, driven ? &*driven : nullptr);
      if (!driven) {
        // How its speed changed tells its throttle, from a word not long before.
        const bool recent = proxy.seen && held.tick > proxy.seen->first && held.tick - proxy.seen->first <= 12;
        const float since = recent ? float(double(held.tick - proxy.seen->first) * tick_seconds(registry)) : 0.0f;
        guess_proxy_controls(world, proxy.body, server, recent ? &proxy.seen->second : nullptr, since);
      }
    }
    proxy.seen.emplace(held.tick, server);
  }
  for (auto it = s.proxies.begin(); it != s.proxies.end();) {
    if (present.count(it->first)) {
      ++it;
      continue;
    }
    // Queued, as its making may still be.
    if (world.valid(it->second.body)) world.commands().despawn(it->second.body);
    it = s.proxies.erase(it);
  }
}

// The server's bullets of this player are the ones fired here a moment ago
// (own_shots.h). A matched shot that has strayed from the server's path (it
// bounced there off a tank it flew through here) is put back on it.
void match_own_bullets(World& world, ArenaSession& s, const SnapshotState& held, const ReplayedBullets& bullets) {
  const auto& registry = world.resource<ReplicationRegistry>();
  const uint16_t bullet = registry.kind_id(bullet_kind);
  std::vector<LocalShot> local;
  std::unordered_set<Entity> taken;
  for (const auto& [net, e] : s.own_bullets) taken.insert(e);
  world.view<const Bullet, const PlayerNumber, const Transform>().each(
      [&](Entity e, const Bullet& b, const PlayerNumber& p, const Transform& t) {
        if (p.value == s.player && !taken.count(e)) local.push_back({e, glm::vec2(t.translation), b.age});
      });
  // The server's state after its tick S is the own timeline's S + 1.
  const float tick = float(tick_seconds(registry));
  const float ahead = float(std::max(0.0, s.input_tick - (double(held.tick) + 1.0))) * tick;
  std::vector<ServerShot> fresh;
  for (const EntityState& es : held.entities) {
    if (es.kind != bullet || s.looked_at.count(es.net_id)) continue;
    const RemoteBullet b = read_remote_bullet(registry, es);
    if (b.player != s.player) continue;
    s.looked_at.insert(es.net_id);
    // Where the replay drove it, or else straight on.
    const auto now = bullets.find(es.net_id);
    fresh.push_back({es.net_id, now != bullets.end() ? now->second.position : b.position + b.velocity * ahead});
  }
  const ShotMatching matching = match_shots(std::move(local), fresh, ahead, tick);
  for (const auto& [net, e] : matching.matched) s.own_bullets[net] = e;
  s.shots_matched += matching.matched.size();
  s.shots_unmatched += matching.unmatched.size();  // not fired here: drawn as the server says
  for (const auto& [net, e] : s.own_bullets) {
    const auto now = bullets.find(net);  // none without a replay, or once the server retired it
    Transform* t = world.valid(e) ? world.get<Transform>(e) : nullptr;
    if (now == bullets.end() || !t) continue;
    const TankReplay::FlyingBullet& b = now->second;
    if (glm::distance(glm::vec2(t->translation), b.position) <= bullet_stray_distance) continue;
    t->translation = glm::vec3(b.position, t->translation.z);
    t->set_rotation_z(std::atan2(b.velocity.y, b.velocity.x) - glm::half_pi<float>());
    if (Velocity* v = world.get<Velocity>(e)) *v = Velocity{b.velocity, 0.0f};
  }
  // A bullet the server retired goes here too.
  for (auto it = s.own_bullets.begin(); it != s.own_bullets.end();) {
    if (held.find(it->first)) {
      ++it;
      continue;
    }
    if (world.valid(it->second)) world.despawn(it->second);
    it = s.own_bullets.erase(it);
  }
  for (auto it = s.looked_at.begin(); it != s.looked_at.end();)
    it = held.find(*it) ? std::next(it) : s.looked_at.erase(it);
}

void on_snapshot(World& world, ArenaClientState& state, const Snapshot& snapshot, Instant now) {
  ArenaSession& s = state.session;
  auto decoded = s.receiver->decode(snapshot.state);
  if (!decoded) return;  // a baseline no longer held: the next full one mends it
  if (auto newest = s.receiver->newest_sequence()) s.acked_sequence = *newest;
  s.clock.on_snapshot(snapshot.server_tick, now);
  s.snapshot_times.push_back(now);
  s.last_snapshot_at = now;
  s.buffer->push(decoded->state);
  if (!decoded->newest) return;
  ReplayedBullets bullets;
  // The others first: the own tank's replay drives them with it.
  if (s.phase == ArenaSession::Phase::announced) {
    // No ConnectAck timed (lost, and never resent): the Join's answer is.
    if (s.handshake_ms == 0.0) s.handshake_ms = std::chrono::duration<double, std::milli>(now - s.join_sent).count();
    join(world, state, snapshot, decoded->state);
    reconcile_proxies(world, s, decoded->state, snapshot.controls);
  } else {
    reconcile_proxies(world, s, decoded->state, snapshot.controls);
    reconcile(world, s, snapshot, decoded->state, now, bullets);
  }
  // Inputs the server had to do without: make them earlier. Those already on
  // their way were made before, so the next reports wait a round trip.
  if (snapshot.last_input_tick != 0 && snapshot.last_input_tick < snapshot.server_tick && now >= s.late_heard_until) {
    s.late = std::min(max_late_ticks, s.late + 1.0);
    const double trip_ms = std::max(round_trip_ms(world, s), 200.0);
    s.late_heard_until =
        now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(trip_ms + 50.0));
  }
  const uint16_t tank = world.resource<ReplicationRegistry>().kind_id(tank_body_kind);
  s.players = size_t(std::count_if(decoded->state.entities.begin(), decoded->state.entities.end(),
                                   [tank](const EntityState& e) { return e.kind == tank; }));
  match_own_bullets(world, s, decoded->state, bullets);
}

bool speaks_ours(const Announce& a) {
  const uint32_t needed = arena_feature_snapshots | arena_feature_inputs;
  return a.version == arena_protocol_version && (a.features & needed) == needed;
}

struct ArenaReceive {
  EventReader<ReceivedPacket<ServerMessage>> reader;

  void operator()(World& world) {
    ArenaClientState& state = world.resource<ArenaClientState>();
    ArenaSession& s = state.session;
    const ConnectedServer& connection = world.resource<ConnectedServer>();
    const Instant now = Clock::now();
    if (connection.attempt() != s.attempt) {
      // The player pressed Connect: a fresh start, wherever the last one was.
      leave(world, state, "connecting again");
      s.told_to_leave = false;
      s.attempt = connection.attempt();
      s.connect_sent = now;
    }
    for (const ReceivedPacket<ServerMessage>& packet : reader.read(world)) {
      if (!packet.from_connected_server()) continue;
      if (std::holds_alternative<ConnectAck>(packet.message) && !s.acked) {
        s.acked = true;
        s.acked_at = now;
        s.handshake_ms = std::chrono::duration<double, std::milli>(now - s.connect_sent).count();
      } else if (const auto* a = std::get_if<Announce>(&packet.message)) {
        if (s.phase == ArenaSession::Phase::joined || s.told_to_leave || !speaks_ours(*a)) continue;
        const bool fresh = s.phase == ArenaSession::Phase::idle || a->token != s.token;
        s.token = a->token;
        if (s.phase == ArenaSession::Phase::idle) {
          const auto& registry = world.resource<ReplicationRegistry>();
          s.receiver = std::make_unique<SnapshotReceiver>(registry);
          s.buffer = std::make_unique<InterpolationBuffer>(registry);
          s.clock = SnapshotClock(double(registry.tick_rate()));
          s.phase = ArenaSession::Phase::announced;
        }
        // Others' controls make their stand-ins drive as they do.
        s.features = a->features & arena_feature_controls;
        if (fresh) {
          s.join_sent = now;
          send(world, encode(ClientPacket(Join{s.token, arena_protocol_version, s.features})), Delivery::reliable);
        }
      } else if (const auto* snapshot = std::get_if<Snapshot>(&packet.message)) {
        if (s.phase != ArenaSession::Phase::idle) on_snapshot(world, state, *snapshot, now);
      } else if (std::holds_alternative<Farewell>(packet.message)) {
        leave(world, state, "the server said farewell");
      }
    }
    const bool reaching = connection.server() || connection.connect_address();
    if (s.phase == ArenaSession::Phase::idle && reaching && s.attempt != 0 && !s.told_to_leave &&
        (!s.acked || now - s.acked_at < announce_wait) && now - s.connect_sent >= retry_interval) {
      s.connect_sent = now;
      send(world, encode(ClientMessage::Connect), Delivery::unreliable);
    }
    if (s.phase == ArenaSession::Phase::announced && now - s.join_sent >= retry_interval) {
      s.join_sent = now;
      send(world, encode(ClientPacket(Join{s.token, arena_protocol_version, s.features})), Delivery::unreliable);
    }
    if (s.phase == ArenaSession::Phase::joined) {
      if (!connection.server()) leave(world, state, "disconnected");
      else if (now - s.last_snapshot_at > snapshot_timeout) leave(world, state, "no snapshots");
    }
  }
};

// How far the own tank's timeline moves on this frame, in ticks. The physics
// simulates exactly that, so that the tank here has driven as many ticks as
// the inputs sent for it: the server drives it one tick per input.
double advance_timeline(ArenaSession& s, double frame_ticks, double wanted) {
  if (s.last_input_tick == 0) {
    // On a whole tick: frames of one tick then step as the server's ticks do.
    s.input_tick = std::round(wanted);
    return frame_ticks;
  }
  const double off = wanted - (s.input_tick + frame_ticks);
  double step = frame_ticks;
  // A hitch or a much longer round trip: caught up at once. Otherwise a whole
  // tick more or less in one frame once the clock is a tick and a half away,
  // so that the steps stay the server's length and the clock's small jumps
  // do not move the tank at all.
  if (off > timeline_jump_ticks) step += off;
  else if (off >= timeline_nudge_ticks) step += 1.0;
  else if (off <= -timeline_nudge_ticks) step -= 1.0;
  step = std::max(0.0, step);
  s.input_tick += step;
  return step;
}

void arena_inputs(World& world) {
  ArenaSession& s = world.resource<ArenaClientState>().session;
  PhysicsConfig& physics = world.resource<PhysicsConfig>();
  if (s.phase != ArenaSession::Phase::joined) {
    physics.frame_time.reset();
    return;
  }
  const auto& registry = world.resource<ReplicationRegistry>();
  const Instant now = Clock::now();
  const double rtt_ticks = round_trip_ms(world, s) / 1000.0 / tick_seconds(registry);
  // Made for the tick the server will be at when they arrive: the round trip
  // past the server's tick as snapshots tell it, and a margin. Smoothed, so
  // that the own tank's timeline runs evenly; quicker to grow than to
  // shrink, as an input too late is one the server goes without.
  const double target = rtt_ticks + input_margin_ticks + s.late;
  if (s.last_input_tick == 0) s.lead = target;
  s.lead += (target > s.lead ? 0.1 : 0.02) * (target - s.lead);
  s.late = std::max(0.0, s.late - 0.002);
  const double frame_ticks =
      double(world.resource<Time>().delta_seconds() * physics.time_scale) / tick_seconds(registry);
  const double ticks = advance_timeline(s, frame_ticks, s.clock.server_tick(now) + s.lead);
  physics.frame_time = float(std::min(ticks, max_simulated_ticks) * tick_seconds(registry));
  // The frame drove the tank from the last input tick to this one; the
  // server drives with the input for tick L from L to L + 1. The frame's
  // input is for the tick it drove through most (all of it, once the
  // timeline stands on whole ticks).
  const uint32_t newest = uint32_t(std::max(0.0, std::floor(s.input_tick - 0.5)));
  if (newest <= s.last_input_tick) return;
  uint32_t from = s.last_input_tick + 1;
  if (newest - s.last_input_tick > max_input_frames) from = newest - uint32_t(max_input_frames) + 1;
  const InputFrame frame = current_input(world);
  const TankControls controls{control_unit(frame.throttle), control_unit(frame.steer)};
  for (uint32_t t = from; t <= newest; ++t) {
    s.recent.push_front(frame);
    if (s.recent.size() > inputs_per_message) s.recent.pop_back();
    s.sent_controls.emplace_back(t, controls);
  }
  while (s.sent_controls.size() > TankHistory::capacity) s.sent_controls.pop_front();
  s.last_input_tick = newest;
  send(world, encode(ClientPacket(Inputs{s.acked_sequence, newest, {s.recent.begin(), s.recent.end()}})),
       Delivery::unreliable);
}

template <typename T>
void drop_older(std::deque<T>& q, Instant limit, auto when) {
  while (!q.empty() && when(q.front()) < limit) q.pop_front();
}

void arena_show(World& world) {
  ArenaSession& s = world.resource<ArenaClientState>().session;
  ArenaStats& stats = world.resource<ArenaStats>();
  if (s.phase != ArenaSession::Phase::joined) {
    stats = ArenaStats{};
    return;
  }
  const auto& registry = world.resource<ReplicationRegistry>();
  const Instant now = Clock::now();
  const double tick = s.clock.render_tick(now);
  SnapshotState shown = s.buffer->sample(tick);
  // The own tank and the bullets fired here are the client's: drawn as predicted.
  std::erase_if(shown.entities,
                [&](const EntityState& e) { return e.net_id == s.own_net_id || s.own_bullets.count(e.net_id); });
  apply(world, registry, shown);

  // Own shots the server never fired (it saw the trigger differently) go.
  world.view<const Bullet, const PlayerNumber>().each([&](Entity e, const Bullet& b, const PlayerNumber& p) {
    if (p.value != s.player || b.age < unmatched_bullet_age) return;
    for (const auto& [net, local] : s.own_bullets)
      if (local == e) return;
    ++s.shots_taken_back;
    world.commands().despawn(e);
  });

  drop_older(s.snapshot_times, now - 1s, [](Instant t) { return t; });
  drop_older(s.corrections, now - 1s, [](const auto& c) { return c.first; });
  stats.joined = true;
  stats.player = s.player;
  stats.players = s.players;
  stats.snapshot_rate = double(s.snapshot_times.size());
  stats.interpolation_delay_ms = s.clock.delay() * 1000.0;
  stats.corrections_per_second = double(s.corrections.size());
  stats.largest_correction = 0.0f;
  for (const auto& c : s.corrections) stats.largest_correction = std::max(stats.largest_correction, c.second);
  stats.own_shots_matched = s.shots_matched;
  stats.own_shots_unmatched = s.shots_unmatched;
  stats.own_shots_taken_back = s.shots_taken_back;
  stats.round_trip_ms = round_trip_ms(world, s);
  stats.render_tick = tick;
  stats.server_tick = s.clock.server_tick(now);
}

// After the physics: the pose the client predicted for this input tick, and the
// own tank drawn where the correction's blend has got to.
void arena_record(World& world) {
  ArenaSession& s = world.resource<ArenaClientState>().session;
  if (s.phase != ArenaSession::Phase::joined || !world.valid(s.own_body)) return;
  Transform* t = world.get<Transform>(s.own_body);
  if (!t) return;
  s.history.record(s.input_tick, body_pose(world, s.own_body));
  world.resource<ArenaStats>().frame_correction = s.blend.advance(world.resource<Time>().delta_seconds());
  s.undrawn = *t;
  s.offset_drawn = true;
  t->translation += glm::vec3(s.blend.offset(), 0.0f);
  t->set_rotation_z(t->rotation_z() + s.blend.rotation_offset());
}

// Before anything reads it again, the body is back where the physics left it.
void arena_undraw(World& world) {
  ArenaSession& s = world.resource<ArenaClientState>().session;
  if (!s.offset_drawn) return;
  s.offset_drawn = false;
  if (!world.valid(s.own_body)) return;
  if (Transform* t = world.get<Transform>(s.own_body)) *t = s.undrawn;
}

}  // namespace

void ArenaClientPlugin::build(App& app) const {
  app.insert_resource(ArenaStats{});
  app.insert_resource(ArenaClientState{{}, spawn_local});
  register_remote_spawns(app.world().init_resource<ReplicationRegistry>());
  app.add_system(Stage::first, "arena_undraw", arena_undraw).writes<ArenaClientState, Transform>();
  // What the server said, then this frame's inputs, then the others placed:
  // all before the own tank drives, the turrets aim and the guns fire, so
  // that they act on this frame's picture; the heartbeat's packet goes first.
  app.add_system(Stage::update, "arena_receive", ArenaReceive{})
      .in_set(ArenaClientSet::receive)
      .after(NetSet::heartbeat)
      .reads<Events<ReceivedPacket<ServerMessage>>, ConnectedServer, ReplicationRegistry, TankPhysics,
             ReadMassProperties, Damping>()
      .writes<ArenaClientState, Events<NetworkPacket>, Transform, Velocity, TankControls>();
  app.add_system(Stage::update, "arena_inputs", arena_inputs)
      .in_set(ArenaClientSet::inputs)
      .after(ArenaClientSet::receive)
      .after(CameraSet::mouse)
      .reads<ButtonInput<KeyCode>, ButtonInput<MouseButton>, WorldMousePos, NetworkStats, ReplicationRegistry, Time>()
      .writes<ArenaClientState, Events<NetworkPacket>, PhysicsConfig>();
  app.add_system(Stage::update, "arena_show", arena_show)
      .in_set(ArenaClientSet::show)
      .after(ArenaClientSet::inputs)
      .reads<ReplicationRegistry, Bullet, PlayerNumber, NetworkStats>()
      .writes<ArenaClientState, ArenaStats, Replicated, Transform, TankProxy>();
  for (SystemSet later : {TankSet::drive, WeaponSet::aim, WeaponSet::fire, WeaponSet::bullets, ParticleSet::age})
    app.configure_set(Stage::update, ArenaClientSet::show).before(later);
  app.add_system(Stage::post_update, "arena_record", arena_record)
      .in_set(ArenaClientSet::record)
      .before(TransformSet::propagate)
      .reads<Time, Velocity>()
      .writes<ArenaClientState, ArenaStats, Transform>();
}

}  // namespace zk
