// The server's word, as it comes: the session's handshake, and each snapshot
// decoded, the own tank reconciled, the stand-ins placed, the own shots
// matched.
#include "arena/arena.h"
#include "arena_client/arena_client.h"
#include "arena_client/arena_connection.h"
#include "arena_client/game_state.h"
#include "arena_client/input_timeline.h"
#include "arena_client/own_shots.h"
#include "arena_client/own_tank.h"
#include "arena_client/reconcile.h"
#include "arena_client/remote_entities.h"
#include "arena_client/stand_ins.h"
#include "arena_client/stats.h"
#include "base/log.h"
#include "engine/app.h"
#include "engine/commands.h"
#include "engine/events.h"
#include "engine/transform.h"
#include "messages/messages.h"
#include "networking/connect.h"
#include "networking/connected_server.h"
#include "networking/network_packet.h"
#include "networking/network_stats.h"
#include "networking/packet_systems.h"
#include "networking/print.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "settings/player_profile.h"
#include "tank/replication.h"
#include "tank/tank_physics.h"
#include "weapons/bullet.h"

#include <algorithm>

namespace zk {

namespace {

using namespace std::chrono_literals;

// The transport's idle timeout: no snapshot for this long ends the game.
constexpr auto snapshot_timeout = 2s;

void send(World& world, const ArenaSession::Outgoing& out) {
  send_event(world, NetworkPacket{out.bytes, {}, out.delivery, Ordering::none()});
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

// Everything of the arena goes; the local arena comes back when it was joined.
void leave(World& world, LeftReason reason) {
  ArenaConnection& c = world.resource<ArenaConnection>();
  const bool was_joined = c.session.joined();
  c.session.leave(reason);
  c.receiver.reset();
  c.buffer.reset();
  c.clock = SnapshotClock{};
  c.last_snapshot_at = {};
  c.acked_sequence = 0;
  c.player = 0;
  c.joined_server.reset();
  OwnTankState old_own = std::move(world.resource<OwnTankState>());
  StandIns old_stand_ins = std::move(world.resource<StandIns>());
  world.resource<OwnTankState>() = OwnTankState{};
  world.resource<StandIns>() = StandIns{};
  world.resource<InputTimeline>() = InputTimeline{};
  world.resource<OwnShots>() = OwnShots{};
  world.resource<ArenaClientStats>() = ArenaClientStats{};
  world.resource<ArenaGame>() = ArenaGame{};
  if (!was_joined) return;
  log::info("Left the arena: {}", to_string(reason));
  clear_tanks_and_bullets(world);
  // Those spawned this frame are not built yet, so not found above: they go
  // once their components have come.
  if (world.valid(old_own.body)) world.commands().despawn_recursive(old_own.body);
  despawn_stand_ins(world, old_stand_ins);
  if (c.spawn_local) c.spawn_local(world);
}

void join(World& world, ArenaConnection& c, const Snapshot& snapshot, const SnapshotState& held) {
  c.player = snapshot.player;
  clear_tanks_and_bullets(world);
  spawn_own(world, world.resource<OwnTankState>(), c.player, snapshot.your_tank, held);
  world.resource<InputTimeline>().restart();
  log::info("Joined the arena as player {}", c.player);
}

// The body's sequence number (its first four bytes, low first), 0 when it is too short to have one.
uint32_t sequence_of(const std::vector<uint8_t>& body) {
  if (body.size() < 4) return 0;
  return uint32_t(body[0]) | uint32_t(body[1]) << 8 | uint32_t(body[2]) << 16 | uint32_t(body[3]) << 24;
}

void on_snapshot(World& world, ArenaConnection& c, const Snapshot& snapshot, Instant now) {
  ArenaClientStats& stats = world.resource<ArenaClientStats>();
  // Counted as it came, whether it decodes or not: the loss is the network's.
  stats.down.on_snapshot(sequence_of(snapshot.state), snapshot.state.size() == snapshot_header_size, now);
  auto decoded = c.receiver->decode(snapshot.state);
  if (!decoded) {
    // A baseline no longer held, or a malformed body: the next full one mends it.
    ++stats.undecoded;
    return;
  }
  // The digest says what the server thinks this client now holds: a decoded
  // state that hashes otherwise means the two ends have parted, as the bots
  // count it too.
  if (snapshot.digest != 0 && state_digest(decoded->state) != snapshot.digest) ++stats.mismatched;
  if (auto newest = c.receiver->newest_sequence()) c.acked_sequence = *newest;
  c.clock.on_snapshot(snapshot.server_tick, now);
  stats.snapshot_times.push_back(now);
  c.last_snapshot_at = now;
  if (!decoded->newest) {
    c.buffer->push(std::move(decoded->state));
    return;
  }
  const SnapshotState& held = decoded->state;
  const auto& registry = world.resource<ReplicationRegistry>();
  InputTimeline& timeline = world.resource<InputTimeline>();
  OwnTankState& own = world.resource<OwnTankState>();
  StandIns& stand_ins = world.resource<StandIns>();
  ReplayedBullets bullets;
  // The others first: the own tank's replay drives them with it.
  if (c.session.on_snapshot(now)) {
    join(world, c, snapshot, held);
    update_stand_ins(world, stand_ins, registry, held, snapshot.controls, own.net_id, timeline.input_tick());
  } else {
    update_stand_ins(world, stand_ins, registry, held, snapshot.controls, own.net_id, timeline.input_tick());
    if (const auto correction = reconcile_own_tank(world, own, stand_ins, timeline, registry, c.player, held,
                                                   snapshot.server_tick, snapshot.last_input_tick, bullets))
      stats.corrections.emplace_back(now, correction->size);
  }
  place_stand_ins(world, stand_ins);
  timeline.on_report(snapshot.last_input_tick, snapshot.server_tick, now, round_trip_ms(world, c));
  const uint16_t tank = registry.kind_id(tank_body_kind);
  stats.players = size_t(std::count_if(held.entities.begin(), held.entities.end(),
                                       [tank](const EntityState& e) { return e.kind == tank; }));
  // The server's state after its tick S is the own timeline's S + 1.
  const float tick = float(1.0 / double(registry.tick_rate()));
  const float ahead = float(std::max(0.0, timeline.input_tick() - described_tick(held.tick))) * tick;
  match_own_bullets(world, world.resource<OwnShots>(), registry, c.player, held, bullets, ahead);
  // Read only by the next frames' display: the state itself, not a copy.
  c.buffer->push(std::move(decoded->state));
}

}  // namespace

ArenaSession::Options ArenaConnection::session_options() {
  ArenaSession::Options o;
  o.needed = arena_feature_snapshots | arena_feature_inputs;
  // Others' controls make their stand-ins drive as they do; the game (rules,
  // names, scores) when offered; compact inputs cost the way up a fifth of
  // what Inputs do.
  o.taken_up = arena_feature_controls | arena_feature_game | arena_feature_compact_inputs;
  // A server that never announces gets a few more Connects in that time, then only heartbeats.
  o.announce_wait = 1s;
  return o;
}

double round_trip_ms(World& world, const ArenaConnection& connection) {
  const auto* stats = world.get_resource<NetworkStats>();
  const double transport = stats ? stats->rtt_ms() : 0.0;
  return transport > 0.0 ? transport : connection.session.handshake_ms();
}

namespace {

// A new attempt, the player's or the client's own: whatever the last one was
// is over; the Join carries the name and, to the server that gave it, the key.
void start_attempt(World& world, ArenaConnection& c, const ConnectedServer& connection, Instant now) {
  leave(world, LeftReason{LeftReason::Kind::connecting_again, std::nullopt, {}});
  c.attempt = connection.attempt();
  c.session.set_layout(world.resource<ReplicationRegistry>().fingerprint());
  const auto* profile = world.get_resource<PlayerProfile>();
  c.session.set_name(profile ? profile->name : std::string());
  const bool same_server = c.resume_server && connection.connect_address() == c.resume_server;
  c.session.set_resume(same_server ? c.resume_key : 0);
  c.session.start(now);
}

void press_connect(World& world, ArenaConnection& c, Instant now) {
  request_connect(world, c.reconnect->server);
  const ConnectedServer& connection = world.resource<ConnectedServer>();
  c.reconnect->attempt = connection.attempt();
  c.reconnect->dropped = connection.dropped();
  start_attempt(world, c, connection, now);
}

// The joined client lost the server without a farewell: connect again by itself.
void begin_reconnect(World& world, ArenaConnection& c, const SocketAddress& server, Instant now) {
  log::info("Connection lost; connecting again to {}", server);
  c.reconnect = ArenaConnection::Reconnect{server, now, 0, 0};
  c.link = ArenaStats::Link::reconnecting;
  press_connect(world, c, now);
}

// Each frame of a reconnect: pressed again when the transport gave up on the
// last try, until it joins, the player takes over, or the time is up.
void keep_reconnecting(World& world, ArenaConnection& c, Instant now) {
  ConnectedServer& connection = world.resource<ConnectedServer>();
  if (c.session.joined()) {
    log::info("Back in the arena after {:.1f} s", std::chrono::duration<double>(now - c.reconnect->since).count());
    c.reconnect.reset();
    c.link = ArenaStats::Link::steady;
    return;
  }
  const bool waiting = connection.server() || connection.connect_address();
  const bool dropped = connection.dropped() != c.reconnect->dropped;
  if (!waiting && !dropped) {
    // The player pressed Cancel or Disconnect: the client stops trying.
    c.reconnect.reset();
    c.link = ArenaStats::Link::steady;
    return;
  }
  const bool over = now - c.reconnect->since >= ArenaConnection::reconnect_for;
  if (over && !connection.server()) {
    log::info("No answer from {} in {} s: not connecting again", c.reconnect->server,
              std::chrono::duration_cast<std::chrono::seconds>(ArenaConnection::reconnect_for).count());
    if (connection.connect_address()) connection.set_connect_address(std::nullopt);
    c.reconnect.reset();
    c.link = ArenaStats::Link::gave_up;
    return;
  }
  if (over) {
    // The server answered in time: the join goes on as any would.
    c.reconnect.reset();
    c.link = ArenaStats::Link::steady;
    return;
  }
  if (!waiting) press_connect(world, c, now);
}

void on_game_message(World& world, ArenaConnection& c, const ServerMessage& message, Instant now) {
  // The game's word (only to a join that took it up), kept as told.
  ArenaGame& game = world.resource<ArenaGame>();
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, GameRules>) {
          game.on(m);
          // Only the connected server's messages come here.
          if (const auto& server = world.resource<ConnectedServer>().server()) {
            c.resume_key = m.resume;
            c.resume_server = server->addr();
          }
        } else if constexpr (std::is_same_v<M, Scores>) {
          game.on(m, now);
          world.resource<ArenaClientStats>().up.on_scores(m.inputs_applied, m.inputs_missing, now);
        } else if constexpr (std::is_same_v<M, PlayerInfo> || std::is_same_v<M, Kill>) {
          game.on(m, now);
        }
      },
      message);
}

// The server ended this player's part: out of the arena and off the
// connection at once, as if Disconnect was pressed, and no coming back.
void on_farewell(World& world, ArenaConnection& c, const Farewell& farewell) {
  leave(world, LeftReason{LeftReason::Kind::farewell, farewell.reason, farewell.text});
  c.resume_key = 0;
  c.resume_server.reset();
  c.reconnect.reset();
  c.link = ArenaStats::Link::steady;
  ConnectedServer& connection = world.resource<ConnectedServer>();
  if (connection.server()) {
    println("Disconnected from server @ {}", debug_text(connection.server()));
    connection.on_disconnect();
  }
}

}  // namespace

struct ArenaReceive {
  EventReader<ReceivedPacket<ServerMessage>> reader;

  void operator()(World& world) {
    ArenaConnection& c = world.resource<ArenaConnection>();
    ConnectedServer& connection = world.resource<ConnectedServer>();
    const Instant now = Clock::now();
    if (connection.attempt() != c.attempt) {
      // The player pressed Connect (a fresh start, wherever the last one
      // was): a reconnect of the client's own gives way.
      if (c.reconnect && c.reconnect->attempt != connection.attempt()) {
        c.reconnect.reset();
        c.link = ArenaStats::Link::steady;
      }
      if (!c.reconnect) c.link = ArenaStats::Link::steady;
      start_attempt(world, c, connection, now);
    }
    for (const ReceivedPacket<ServerMessage>& packet : reader.read(world)) {
      if (!packet.from_connected_server()) continue;
      if (std::holds_alternative<ConnectAck>(packet.message)) {
        c.session.on_connect_ack(now);
      } else if (const auto* a = std::get_if<Announce>(&packet.message)) {
        const bool was_announced = c.session.phase() == SessionPhase::announced;
        const auto join = c.session.on_announce(*a, now);
        if (!was_announced && c.session.phase() == SessionPhase::announced) {
          const auto& registry = world.resource<ReplicationRegistry>();
          c.receiver = std::make_unique<SnapshotReceiver>(registry);
          c.buffer = std::make_unique<InterpolationBuffer>(registry);
          c.clock = SnapshotClock(double(registry.tick_rate()));
        }
        if (join) send(world, *join);
      } else if (const auto* snapshot = std::get_if<Snapshot>(&packet.message)) {
        const SessionPhase phase = c.session.phase();
        if (phase == SessionPhase::announced || phase == SessionPhase::joined) on_snapshot(world, c, *snapshot, now);
        if (c.session.joined() && connection.server()) c.joined_server = connection.server()->addr();
      } else if (const auto* farewell = std::get_if<Farewell>(&packet.message)) {
        // Twice from the server (reliable, and once more): the second finds nothing left to end.
        if (connection.server()) on_farewell(world, c, *farewell);
      } else if (c.session.phase() == SessionPhase::announced || c.session.joined()) {
        on_game_message(world, c, packet.message, now);
      }
    }
    const bool reaching = connection.server() || connection.connect_address();
    if (const auto again = c.session.poll(now, reaching)) send(world, *again);
    if (c.reconnect && c.session.joined()) keep_reconnecting(world, c, now);
    if (c.session.joined()) {
      const auto server = c.joined_server;
      const bool lost = connection.dropped() != c.dropped_seen;
      if (!connection.server()) {
        leave(world, LeftReason{LeftReason::Kind::disconnected, std::nullopt, {}});
        // The transport timed the server out; a Disconnect pressed is the player's leave.
        if (lost && server) begin_reconnect(world, c, *server, now);
      } else if (now - c.last_snapshot_at > snapshot_timeout) {
        leave(world, LeftReason{LeftReason::Kind::no_snapshots, std::nullopt, {}});
        // Still heard but sending nothing: a new connection, as the player would press.
        connection.on_disconnect();
        if (server) begin_reconnect(world, c, *server, now);
      }
    } else if (c.reconnect) {
      keep_reconnecting(world, c, now);
    }
    c.dropped_seen = connection.dropped();
  }
};

void add_arena_receive(App& app) {
  // What the server said, before this frame's inputs; the heartbeat's packet goes first.
  app.add_system(Stage::update, "arena_receive", ArenaReceive{})
      .in_set(ArenaClientSet::receive)
      .after(NetSet::heartbeat)
      .reads<Events<ReceivedPacket<ServerMessage>>, ReplicationRegistry, TankPhysics, ReadMassProperties, Damping,
             PlayerProfile>()
      .writes<ConnectedServer, ArenaConnection, InputTimeline, OwnTankState, StandIns, OwnShots, ArenaClientStats,
              ArenaGame, Events<NetworkPacket>, Transform, Velocity, TankControls>();
}

}  // namespace zk
