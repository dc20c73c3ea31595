#include "server/arena_server.h"

#include "arena/arena.h"
#include "colors/entity_color.h"
#include "engine/app.h"
#include "engine/commands.h"
#include "engine/events.h"
#include "engine/hierarchy.h"
#include "engine/transform.h"
#include "messages/player_name.h"
#include "physics/components.h"
#include "replication/quantize.h"
#include "replication/registry.h"
#include "server/combat.h"
#include "server/roster.h"
#include "tank/replication.h"
#include "tank/tank_builder.h"
#include "tank/tank_physics.h"
#include "weapons/bullet.h"
#include "weapons/gun.h"
#include "weapons/replication.h"
#include "weapons/turret.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <utility>

namespace zk {
namespace {

using namespace std::chrono_literals;

// How many transport events one tick takes on; the rest wait for the next, so
// that a flood cannot stall the arena.
constexpr size_t events_per_tick = 8192;
constexpr auto receive_time_per_tick = 4ms;
// A peer's Connect is answered at most this often: a flood of them must not
// make the server send three messages for each. A client that speaks the
// extension repeats its Connect until the announcement comes (the transport
// resends a reliable message only when a later acknowledgement shows it lost,
// so a lost last message of the reply would never come again); the server
// never repeats it on its own, so a client that knows nothing of it reads one
// message it cannot decode, not a stream of them.
constexpr auto connect_answer_interval = 200ms;

// Every entity a player's snapshot could name fits what a client holds, with
// room to spare: the bullet cap is the game's rule that keeps it so.
static_assert(arena_capacity * (max_bullets_per_player + 1) <= max_replicated_entities * 3 / 4);
// The other tanks' controls and the body's header always leave room for records.
static_assert(snapshot_header_size + 64 <= snapshot_body_budget(arena_capacity - 1));

struct Limits {
  LogLimiter faults{1s, 256};  // undecodable messages and forged joins
  // "Got Connect" lines and the transport's comings and goings: a few addresses a second
  // each get their line, a crowd of strangers one line for all, so that
  // thousands of them cannot fill the log (or a pipe the server writes to).
  LogLimiter peers{1s, 16};
  std::unordered_map<SocketAddress, Instant> answered;
};

void print(World& world, const std::string& line) { world.resource<ServerOutput>().print(line); }

// What the status line sums up over its period.
struct StatusLog {
  Instant period_start{};
  Instant tick_start{};
  double tick_ms_sum = 0.0, tick_ms_max = 0.0;
  uint32_t ticks = 0;
  uint64_t bytes_received = 0;  // messages in, with the transport's base header
  uint64_t bytes_sent_at_start = 0;
};

void start_tick_clock(World& world) { world.resource<StatusLog>().tick_start = Clock::now(); }

// Once a period: who plays, what a tick costs, what goes in and out.
void log_status(World& world) {
  StatusLog& s = world.resource<StatusLog>();
  const Instant now = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - s.tick_start).count();
  s.tick_ms_sum += ms;
  s.tick_ms_max = std::max(s.tick_ms_max, ms);
  ++s.ticks;
  if (s.period_start == Instant{}) s.period_start = s.tick_start;
  if (now - s.period_start < world.resource<StatusPeriod>().every) return;
  const double seconds = std::chrono::duration<double>(now - s.period_start).count();
  const uint64_t sent = world.resource<ServerSocket>().bytes_sent;
  const Players& players = world.resource<Players>();
  // Bots and players kept after a lost connection are players too, without an address.
  const size_t bots = players.bots().size(), lost = players.lost().size();
  const std::string without_address = bots + lost ? fmt::format(" ({} bots, {} lost)", bots, lost) : "";
  print(world, fmt::format("Status: {} players{}, {} connecting; tick {:.2f} ms mean, {:.2f} ms max over {} ticks; "
                           "{:.1f} kbit/s out, {:.1f} kbit/s in",
                           players.count(), without_address, players.pending(), s.tick_ms_sum / s.ticks, s.tick_ms_max,
                           s.ticks, double(sent - s.bytes_sent_at_start) * 8.0 / 1000.0 / seconds,
                           double(s.bytes_received) * 8.0 / 1000.0 / seconds));
  s = StatusLog{};
  s.period_start = now;
  s.bytes_sent_at_start = sent;
}

void print_limited(World& world, LogLimiter& limiter, const char* kind, const SocketAddress& from,
                   const std::string& line) {
  auto admitted = limiter.admit(kind, from, Clock::now());
  if (!admitted) return;
  print(world, admitted->suppressed ? fmt::format("{} ({} more like it held back)", line, admitted->suppressed) : line);
}

void send_announcement(World& world, const SocketAddress& to, const Peer& peer) {
  const uint32_t features = world.resource<OfferedFeatures>().features;
  const uint64_t layout = world.resource<ReplicationRegistry>().fingerprint();
  world.resource<ServerSocket>().send(
      to, encode(ServerMessage(Announce{arena_protocol_version, features, peer.token, layout})), Delivery::reliable);
}

// Why a join that echoed its token still cannot play here, in words the
// player reads; nothing when it can.
std::optional<std::string> join_refusal(World& world, const Join& join) {
  if (join.version != arena_protocol_version)
    return fmt::format(
        "This server speaks version {} of the shared arena, the client version {}: update the older one.",
        arena_protocol_version, join.version);
  const bool checks_layout = join.features & world.resource<OfferedFeatures>().features & arena_feature_layout;
  if (checks_layout && join.layout != world.resource<ReplicationRegistry>().fingerprint())
    return std::string(
        "The client and the server were built with different game rules and would read the arena differently: "
        "update the older one.");
  return std::nullopt;
}

struct SpawnedTank {
  Entity body, turret, gun;
};

SpawnedTank spawn_player_tank(World& world, uint8_t number, glm::vec2 at, uint32_t net_id) {
  Commands cmd = world.commands();
  const EntityColor color = EntityColor::hue_shift(player_hue(number), 0.0f);
  Entity gun = GunBuilder(cmd, 0.0f, 70.0f).shootable(assault_gun_config(), 0).build();
  cmd.insert(gun, color);
  cmd.insert(gun, GunTrigger{});
  Entity turret = TurretBuilder(cmd).with_gun(gun).build();
  cmd.insert(turret, AimTarget{at + glm::vec2(0.0f, 100.0f)});
  Entity body = TankBuilder(cmd).with_physics().with_turret(turret).build();
  cmd.insert(body, Transform::from_xyz(at.x, at.y, 1.0f));
  cmd.insert(body, color);
  cmd.insert(body, TankControls{});
  cmd.insert(body, PlayerNumber{number});
  cmd.insert(gun, PlayerNumber{number});
  const auto& registry = world.resource<ReplicationRegistry>();
  cmd.insert(body, Replicated{net_id, registry.kind_id(tank_body_kind)});
  return {body, turret, gun};
}

void leave(World& world, const SocketAddress& from, const char* why) {
  std::optional<Player> player = world.resource<Players>().forget(from);
  world.resource<Limits>().answered.erase(from);
  if (!player) return;
  if (world.valid(player->tank)) world.commands().despawn_recursive(player->tank);
  print(world, fmt::format("Player {} left ({}): {}", player->number, from, why));
  on_player_left(world, player->number);
}

void on_join(World& world, const SocketAddress& from, const Join& join) {
  Players& players = world.resource<Players>();
  Peer* peer = players.find(from);
  // The token proves the joiner reads what is sent to this address; anything
  // else is a stranger's guess or a forged source.
  if (!peer || join.token != peer->token) {
    print_limited(world, world.resource<Limits>().faults, "join", from,
                  fmt::format("Ignored a join from {}: not the token it was sent", from));
    return;
  }
  const ServerSocket& socket = world.resource<ServerSocket>();
  socket.validate(from);  // a repeat tells the transport again, which changes nothing
  if (peer->player) {
    resume_player(world, from, *peer, join);  // its client may have started over
    return;                                   // else a repeat of a join that already counted
  }
  // A peer that proved its address but cannot read this arena is told so,
  // rather than left repeating its join.
  if (auto refusal = join_refusal(world, join)) {
    socket.send(from, encode(ServerMessage(Farewell{Farewell::Reason::not_joined, *refusal})), Delivery::reliable);
    print_limited(world, world.resource<Limits>().faults, "refused", from,
                  fmt::format("Refused {}: {}", from, *refusal));
    return;
  }
  if (resume_player(world, from, *peer, join)) return;
  std::optional<uint8_t> number = players.free_number();
  std::optional<uint32_t> net_id = number ? world.resource<NetIds>().take() : std::nullopt;
  if (!net_id) {
    const std::string why =
        number ? "it has given every net id a snapshot can name" : fmt::format("{} players", arena_capacity);
    socket.send(
        from,
        encode(ServerMessage(Farewell{Farewell::Reason::arena_full, fmt::format("The arena is full ({}).", why)})),
        Delivery::reliable);
    print_limited(world, world.resource<Limits>().faults, "full", from,
                  fmt::format("Refused {}: the arena is full ({})", from, why));
    return;
  }
  Player player = new_player(world, *number, *net_id);
  player.resume_key = peer->token;
  player.features = join.features & world.resource<OfferedFeatures>().features;
  // A name only from a join that carries one; a taken one is made unique.
  player.name =
      unique_player_name(players, player.features & arena_feature_game ? clean_player_name(join.name) : "", *number);
  player.snapshots = std::make_unique<SnapshotSender>(world.resource<ReplicationRegistry>());
  peer->player = std::move(player);
  players.mark_joined();
  print(world, fmt::format("Player {} joined from {}", *number, from));
  on_player_joined(world, &from, *peer->player, Arrival::joined);
}

void on_packet(World& world, const Packet& packet) {
  world.resource<StatusLog>().bytes_received += packet.payload.size() + wire::base_size;
  auto decoded = decode_client_packet(packet.payload);
  Limits& limits = world.resource<Limits>();
  if (!decoded) {
    print_limited(world, limits.faults, "undecodable", packet.source,
                  fmt::format("Got undecodable message from {}: {}", packet.source, decoded.error.to_string()));
    return;
  }
  const ClientPacket& message = *decoded.message;
  if (const auto* plain = std::get_if<ClientMessage>(&message)) {
    // A heartbeat every half second from every player would bury the game in
    // the log: the status line counts the players instead.
    if (*plain != ClientMessage::Connect) return;
    print_limited(world, limits.peers, "got", packet.source, fmt::format("Got {} from {}", *plain, packet.source));
    const Instant now = Clock::now();
    auto [it, fresh] = limits.answered.try_emplace(packet.source, now);
    if (!fresh && now - it->second < connect_answer_interval) return;
    it->second = now;
    const ServerSocket& socket = world.resource<ServerSocket>();
    socket.send(packet.source, encode(ServerMessage(ConnectAck{})), Delivery::reliable);
    socket.send(packet.source, encode(ServerMessage(SpawnEntity{EntityKind::Tank})), Delivery::reliable);
    Peer& peer = world.resource<Players>().connect(packet.source);
    send_announcement(world, packet.source, peer);
    return;
  }
  if (const auto* join = std::get_if<Join>(&message)) return on_join(world, packet.source, *join);
  // Both forms say the same: the compact one only costs less on the way up.
  const auto* compact = std::get_if<CompactInputs>(&message);
  const Inputs& inputs = compact ? compact->inputs : std::get<Inputs>(message);
  Peer* peer = world.resource<Players>().find(packet.source);
  if (!peer || !peer->player) return;  // inputs count only from a player
  Player& player = *peer->player;
  player.inputs.store(inputs, world.resource<ArenaTick>().tick);
  // An ack of a snapshot never sent would stick (acks only go up) and cost the
  // player every delta from then on: it is no ack.
  if (inputs.acked_snapshot <= player.snapshots->last_sequence()) {
    player.acked_snapshot = std::max(player.acked_snapshot, inputs.acked_snapshot);
    player.ping.acked(inputs.acked_snapshot, Clock::now());
  }
}

void server_receive(World& world) {
  const ServerSocket& socket = world.resource<ServerSocket>();
  Limits& limits = world.resource<Limits>();
  const Instant start = Clock::now();
  for (size_t n = 0; n < events_per_tick; ++n) {
    if (n % 64 == 63 && Clock::now() - start >= receive_time_per_tick) break;
    auto next = socket.events.try_recv();
    if (!next) break;
    const TransportEvent& e = *next.value;
    switch (e.kind) {
      case TransportEvent::Kind::packet: on_packet(world, e.packet); break;
      case TransportEvent::Kind::connect:
        print_limited(world, limits.peers, "connected", e.address, fmt::format("Client connected: {}", e.address));
        break;
      case TransportEvent::Kind::timeout:
        if (world.resource<Players>().find(e.address))
          print_limited(world, limits.peers, "forgot", e.address,
                        fmt::format("Forgot client {}: timed out", e.address));
        // A game player is kept a while for its client to come back.
        if (keep_lost_player(world, e.address)) limits.answered.erase(e.address);
        else leave(world, e.address, "timed out");
        break;
      case TransportEvent::Kind::disconnect:
        print_limited(world, limits.peers, "disconnected", e.address,
                      fmt::format("Client disconnected: {}", e.address));
        leave(world, e.address, "disconnected");
        break;
    }
  }
  const Instant now = Clock::now();
  limits.faults.report_expired(now, [&](const char*, const auto& from, size_t n) {
    print(world, fmt::format("Ignored {} more messages from {}", n, from ? from->to_string() : "other addresses"));
  });
  limits.peers.report_expired(now, [&](const char* kind, const auto& from, size_t n) {
    print(world,
          fmt::format("Held back {} more \"{}\" lines from {}", n, kind, from ? from->to_string() : "other addresses"));
  });
}

void apply_player_inputs(World& world) {
  const uint32_t tick = world.resource<ArenaTick>().tick;
  auto& controls = world.pool<TankControls>();
  auto& aims = world.pool<AimTarget>();
  auto& triggers = world.pool<GunTrigger>();
  for (auto& [address, peer] : world.resource<Players>().peers()) {
    if (!peer.player) continue;
    Player& p = *peer.player;
    const InputBuffer::Applied in = p.inputs.take(tick);
    if (TankControls* c = controls.get(p.tank)) *c = {control_unit(in.frame.throttle), control_unit(in.frame.steer)};
    // A point that is no number would turn the turret to nowhere; it keeps its aim.
    if (AimTarget* a = aims.get(p.turret); a && std::isfinite(in.frame.aim_x) && std::isfinite(in.frame.aim_y))
      a->point = {in.frame.aim_x, in.frame.aim_y};
    const uint8_t held = in.frame.buttons & (input_button_left | input_button_right);
    const GunTrigger trigger{held, uint8_t(held & ~p.buttons)};
    p.buttons = held;
    for (Entity gun : p.guns)
      if (GunTrigger* t = triggers.get(gun)) *t = trigger;
  }
}

void advance_tick(World& world) { ++world.resource<ArenaTick>().tick; }

// Between bounces the server moves each bullet exactly as both ends predict
// it: a place on the snapshots' position grid, and a velocity on the grid of
// one position step a tick, so that each tick moves it by whole steps. A
// flying bullet then never misses its prediction and costs no record until it
// bounces; left to the physics, rounding made most of them miss every snapshot.
struct GridBullet {
  glm::vec2 position{0.0f};
  glm::vec2 velocity{0.0f};
};

// 1/8 px and 7.5 px/s at 60 ticks a second.
const float grid_position_step = float(1.0 / quantizers::position().scale);
const float grid_speed_step = float(server_tick_rate / quantizers::position().scale);

glm::vec2 on_grid(glm::vec2 v, float step) { return glm::round(v / step) * step; }

void bullets_on_grid(World& world) {
  const float dt = 1.0f / float(server_tick_rate);
  auto& grid = world.pool<GridBullet>();
  std::vector<std::pair<Entity, GridBullet>> fresh;
  world.view<const Bullet, Transform, Velocity>().each([&](Entity e, const Bullet&, Transform& t, Velocity& v) {
    GridBullet* g = grid.get(e);
    const glm::vec2 moved = g ? g->position + g->velocity * dt : glm::vec2(0.0f);
    // A bounce (or a new bullet): the physics' velocity and place, put on the grid.
    if (!g || glm::distance(v.linvel, g->velocity) > grid_speed_step ||
        glm::distance(glm::vec2(t.translation), moved) > 0.5f) {
      const GridBullet start{on_grid(glm::vec2(t.translation), grid_position_step), on_grid(v.linvel, grid_speed_step)};
      if (g) *g = start;
      else fresh.emplace_back(e, start);
      t.translation = glm::vec3(start.position, t.translation.z);
      v.linvel = start.velocity;
      return;
    }
    g->position = moved;
    t.translation = glm::vec3(moved, t.translation.z);
    v.linvel = g->velocity;
  });
  for (auto& [e, g] : fresh) world.insert(e, g);
}

// Bullets the guns fired this tick join the snapshots from the next one on.
void replicate_new_bullets(World& world) {
  std::vector<Entity> fresh;
  const auto& replicated = world.pool<Replicated>();
  world.view<const Bullet>().each([&](Entity e, const Bullet&) {
    if (!replicated.get(e)) fresh.push_back(e);
  });
  if (fresh.empty()) return;
  const uint16_t kind = world.resource<ReplicationRegistry>().kind_id(bullet_kind);
  NetIds& ids = world.resource<NetIds>();
  for (Entity e : fresh) {
    const std::optional<uint32_t> id = ids.take();
    // Out of net ids: the bullet flies, unseen, and is asked about again next tick.
    if (!id) {
      if (!std::exchange(ids.exhausted_told, true))
        print(world, "Every net id a snapshot can name is taken: new bullets are not shown, new players refused");
      return;
    }
    world.insert(e, Replicated{*id, kind});
  }
}

// Every second tick, each player's view of the arena, unreliable: a lost one is
// replaced by the next rather than resent. One capture serves every player;
// each gets a delta against what it acknowledged, fitted to one datagram.
void send_snapshots(World& world) {
  const uint32_t tick = world.resource<ArenaTick>().tick;
  if (tick % ticks_per_snapshot != 0) return;
  Players& players = world.resource<Players>();
  if (players.joined() == 0) return;
  const auto& registry = world.resource<ReplicationRegistry>();
  const auto frame = std::make_shared<const SnapshotFrame>(registry, capture(world, registry, tick));
  const ServerSocket& socket = world.resource<ServerSocket>();
  const auto& transforms = world.pool<Transform>();
  const auto& driven = world.pool<TankControls>();
  // Every player's tank, where it is and how it is driven this tick.
  struct Driven {
    uint32_t net_id;
    glm::vec2 at;
    TankControls controls;
  };
  std::vector<Driven> tanks;
  // Bots' and lost players' too: they are in the arena alike.
  players.for_each_player([&](const Player& p) {
    const Transform* t = transforms.get(p.tank);
    const TankControls* c = driven.get(p.tank);
    if (t && c) tanks.push_back({p.tank_net_id, glm::vec2(t->translation), *c});
  });
  for (auto& [address, peer] : players.peers()) {
    if (!peer.player) continue;
    Player& p = *peer.player;
    const Transform* at = transforms.get(p.tank);
    const glm::vec2 viewer = at ? glm::vec2(at->translation) : glm::vec2(0.0f);
    std::vector<TankControl> controls;
    if (p.features & arena_feature_controls)
      for (const Driven& d : tanks)
        if (d.net_id != p.tank_net_id && glm::distance(d.at, viewer) <= controls_range)
          controls.push_back({d.net_id, control_byte(d.controls.throttle), control_byte(d.controls.steer)});
    std::optional<uint32_t> acked;
    if (p.acked_snapshot != 0) acked = p.acked_snapshot;
    // The controls go after the body, in the same datagram.
    std::vector<uint8_t> body = p.snapshots->encode(frame, acked, snapshot_body_budget(controls.size()), viewer);
    // Nothing moved: every fourth such snapshot still goes, so that the
    // player's clock and acknowledgements keep running; the rest would be
    // headers only. The player never holds the ones not sent, so none of them
    // becomes a baseline.
    if (body.size() == snapshot_header_size && p.quiet_snapshots++ % 4 != 0) continue;
    if (body.size() != snapshot_header_size) p.quiet_snapshots = 0;
    Snapshot snapshot{tick,
                      p.inputs.last_applied_tick(),
                      p.number,
                      p.tank_net_id,
                      p.snapshots->sent_digest(p.snapshots->last_sequence()).value_or(0),
                      std::move(body),
                      std::move(controls)};
    socket.send(address, encode(ServerMessage(std::move(snapshot))), Delivery::unreliable);
    p.ping.sent(p.snapshots->last_sequence(), Clock::now());
  }
}

}  // namespace

void ServerSocket::send(const SocketAddress& to, std::vector<uint8_t> payload, Delivery delivery) const {
  send(to, std::move(payload), delivery, Ordering::none());
}

void ServerSocket::send(const SocketAddress& to, std::vector<uint8_t> payload, Delivery delivery,
                        Ordering ordering) const {
  bytes_sent += payload.size() + wire::base_size + (delivery == Delivery::reliable ? wire::ack_size : 0);
  packets.send({to, std::move(payload), delivery, ordering});
  if (waker) waker->wake();
}

void ServerSocket::validate(const SocketAddress& address) const {
  packets.send(OutgoingPacket::validated(address));
  if (waker) waker->wake();
}

TransportSettings server_transport_settings() {
  TransportSettings s;
  s.idle_timeout = std::chrono::seconds(2);
  s.heartbeat_interval = std::chrono::milliseconds(500);
  return s;
}

glm::vec2 free_spawn_point(World& world) {
  // A destroyed tank has no collider: it blocks nobody's spawn (its own neither).
  std::vector<glm::vec2> tanks;
  world.view<const Tank, const Transform, const Collider>().each([&](const Tank&, const Transform& t, const Collider&) {
    tanks.push_back({t.translation.x, t.translation.y});
  });
  const ArenaBounds walls = shared_arena_bounds();
  // A tank reaches 53 px from its centre: this keeps it clear of the walls.
  constexpr float wall_room = 80.0f;
  glm::vec2 centre{0.0f, 0.0f};
  for (glm::vec2 p : tanks) centre += p / float(tanks.size());
  centre = glm::clamp(centre, walls.min + wall_room, walls.max - wall_room);
  const std::vector<ArenaRect> obstacles = arena_obstacles();
  auto free = [&](glm::vec2 p) {
    if (!walls.contains(p, wall_room)) return false;
    for (glm::vec2 t : tanks)
      if (glm::distance(p, t) < 160.0f) return false;
    for (const ArenaRect& r : obstacles) {
      const glm::vec2 d = glm::abs(p - r.center) - r.size * 0.5f;
      if (d.x < 80.0f && d.y < 80.0f) return false;
    }
    return true;
  };
  // Rings around the players' centre, nearest first: a newcomer starts among them.
  for (int ring = 0; ring < 40; ++ring) {
    const float radius = 170.0f * float(ring);
    const int steps = ring == 0 ? 1 : 6 * ring;
    for (int i = 0; i < steps; ++i) {
      const float a = 6.2831853f * float(i) / float(steps);
      const glm::vec2 p = centre + radius * glm::vec2(std::cos(a), std::sin(a));
      if (free(p)) return p;
    }
  }
  return centre;
}

Player new_player(World& world, uint8_t number, uint32_t net_id) {
  const glm::vec2 at = free_spawn_point(world);
  SpawnedTank tank = spawn_player_tank(world, number, at, net_id);
  Player player;
  player.number = number;
  player.name = default_player_name(number);
  player.tank_net_id = net_id;
  player.tank = tank.body;
  player.turret = tank.turret;
  player.guns = {tank.gun};
  return player;
}

void say_farewell_to_all(World& world, const std::string& text) {
  const ServerSocket& socket = world.resource<ServerSocket>();
  const auto bytes = encode(ServerMessage(Farewell{Farewell::Reason::server_closing, text}));
  for (const auto& [address, peer] : world.resource<Players>().peers()) {
    if (!peer.player) continue;
    socket.send(address, bytes, Delivery::reliable);
    socket.send(address, bytes, Delivery::unreliable);
  }
}

void add_stop_on_flag(App& app, const volatile std::sig_atomic_t* flag) {
  app.add_system(Stage::last, "stop_on_signal",
                 [flag](World& world) {
                   if (!*flag) return;
                   say_farewell_to_all(world, "The server is shutting down.");
                   print(world, fmt::format("Closing the arena ({} players told)", world.resource<Players>().joined()));
                   world.resource<Events<AppExit>>().send(AppExit{0});
                 })
      .reads<Players, ServerSocket>()
      .writes<Events<AppExit>, ServerOutput>();
}

void ArenaServerPlugin::build(App& app) {
  app.insert_resource(std::move(socket));
  app.insert_resource(std::move(output));
  app.insert_resource(ArenaTick{});
  app.insert_resource(Players{});
  app.insert_resource(Limits{});
  app.insert_resource(OfferedFeatures{features});
  app.world().init_resource<ReplicationRegistry>().set_tick_rate(uint32_t(server_tick_rate));
  app.add_startup_system("spawn_arena_colliders", spawn_arena_colliders).writes<PhysicsConfig>();
  app.add_system(Stage::first, "advance_tick", advance_tick).writes<ArenaTick>();
  app.add_system(Stage::pre_update, "server_receive", server_receive)
      .in_set(ServerSet::receive)
      .reads<ServerSocket, ArenaTick, OfferedFeatures, ReplicationRegistry>()
      .writes<Players, Limits, ServerOutput, StatusLog, TankControls, GunTrigger>();
  app.add_system(Stage::pre_update, "apply_player_inputs", apply_player_inputs)
      .in_set(ServerSet::inputs)
      .after(ServerSet::receive)
      .reads<ArenaTick>()
      .writes<Players, TankControls, AimTarget, GunTrigger>();
  app.insert_resource(NetIds{});
  // Before the world transforms follow: a bullet's place is the grid's this tick.
  app.add_system(Stage::post_update, "bullets_on_grid", bullets_on_grid)
      .in_set(ServerSet::snapshots)
      .before(TransformSet::propagate)
      .reads<Bullet>()
      .writes<GridBullet, Transform, Velocity>();
  app.add_system(Stage::post_update, "replicate_new_bullets", replicate_new_bullets)
      .in_set(ServerSet::snapshots)
      .reads<Bullet, ReplicationRegistry>()
      .writes<NetIds, Replicated>();
  app.add_system(Stage::last, "send_snapshots", send_snapshots)
      .in_set(ServerSet::snapshots)
      .reads<ArenaTick, ServerSocket, ReplicationRegistry, Transform, Replicated, TankControls>()
      .writes<Players>();
  app.insert_resource(StatusLog{});
  app.insert_resource(StatusPeriod{});
  app.add_system(Stage::first, "start_tick_clock", start_tick_clock).writes<StatusLog>();
  app.add_system(Stage::last, "log_status", log_status)
      .after(ServerSet::snapshots)
      .reads<ServerSocket, Players, StatusPeriod>()
      .writes<StatusLog, ServerOutput>();
}

}  // namespace zk
