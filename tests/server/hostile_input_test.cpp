// What a peer sends cannot stop the arena: hostile inputs and undecodable
// messages are handled cases, the server keeps ticking, the sender's tank
// stays a finite tank and everyone keeps getting snapshots. And however long a
// player holds the trigger, its bullets in flight stay at the cap, the oldest
// going first.
#include "server_feed.h"

#include "engine/transform.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "tank/replication.h"
#include "weapons/bullet.h"
#include "weapons/replication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

namespace zk {
namespace {

using test::ServerFeed;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float huge = std::numeric_limits<float>::max();

InputFrame honest_frame() { return {64, 32, 100.0f, 200.0f, input_button_left}; }

const Player& player_of(ServerFeed& feed, size_t i) {
  const Peer* peer = feed.world().resource<Players>().find(feed.peer(i).address);
  EXPECT_TRUE(peer && peer->player);
  return *peer->player;
}

bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

struct HostileInputs {
  const char* name;
  // The message sent on server tick `now`.
  std::function<Inputs(uint32_t now)> make;
};

Inputs frames_of(uint32_t acked, uint32_t newest, InputFrame f, size_t n = 1) {
  return Inputs{acked, newest, std::vector<InputFrame>(n, f)};
}

const HostileInputs hostile_inputs[] = {
    {"aim NaN",
     [](uint32_t now) {
       return frames_of(0, now, {127, 127, nan, nan, 1});
     }},
    {"aim NaN on one axis",
     [](uint32_t now) {
       return frames_of(0, now, {0, 0, 10.0f, nan, 0});
     }},
    {"aim +inf",
     [](uint32_t now) {
       return frames_of(0, now, {0, 0, inf, inf, 1});
     }},
    {"aim -inf",
     [](uint32_t now) {
       return frames_of(0, now, {0, 0, -inf, inf, 1});
     }},
    {"aim at the largest floats",
     [](uint32_t now) {
       return frames_of(0, now, {127, -127, huge, -huge, 3});
     }},
    {"aim at a denormal",
     [](uint32_t now) {
       return frames_of(0, now, {0, 0, 1e-45f, -1e-45f, 1});
     }},
    {"throttle and steer -128",
     [](uint32_t now) {
       return frames_of(0, now, {-128, -128, 0, 0, 0});
     }},
    {"throttle and steer 127",
     [](uint32_t now) {
       return frames_of(0, now, {127, 127, 0, 0, 0});
     }},
    {"every button bit",
     [](uint32_t now) {
       return frames_of(0, now, {127, 0, 50, 50, 0xff});
     }},
    {"buttons flipping every tick",
     [](uint32_t now) {
       return frames_of(0, now, {127, 64, 50, 50, uint8_t(now % 2 ? 0xff : 0)});
     }},
    {"ticks far ahead",
     [](uint32_t now) {
       return frames_of(0, now + 1'000'000'000u, {127, 0, 0, 0, 1}, 16);
     }},
    {"the last tick there is",
     [](uint32_t) {
       return frames_of(0, UINT32_MAX, {127, 0, 0, 0, 1}, 16);
     }},
    {"ticks long past",
     [](uint32_t) {
       return frames_of(0, 5, {127, 0, 0, 0, 1}, 16);
     }},
    {"ticks wrapping below 0",
     [](uint32_t) {
       return frames_of(0, 3, {-127, 127, 0, 0, 1}, 16);
     }},
    {"tick 0",
     [](uint32_t) {
       return frames_of(0, 0, {127, 0, 0, 0, 1}, 16);
     }},
    {"a thousand frames",
     [](uint32_t now) {
       return frames_of(0, now, {127, 0, nan, 0, 1}, 1000);
     }},
    {"no frames", [](uint32_t now) { return frames_of(0, now, {}, 0); }},
    {"an ack of a snapshot never sent", [](uint32_t now) { return frames_of(UINT32_MAX, now, honest_frame()); }},
    {"acks jumping about", [](uint32_t now) { return frames_of(now * 2654435761u, now, honest_frame()); }},
};

// Peer 0 plays honestly, peer 1 sends the case each tick for five seconds.
TEST(HostileInputs, TheServerKeepsTickingTheTankStaysFiniteAndEveryoneGetsSnapshots) {
  for (const HostileInputs& c : hostile_inputs) {
    SCOPED_TRACE(c.name);
    ServerFeed feed;
    const size_t honest = feed.join(), hostile = feed.join();
    const uint32_t start = feed.server_tick();
    const size_t before = feed.peer(honest).snapshots;
    constexpr uint32_t ticks = 300;
    for (uint32_t t = 0; t < ticks; ++t) {
      feed.send_inputs(honest, feed.server_tick() + 1, {honest_frame()});
      feed.send(hostile, encode(ClientPacket(c.make(feed.server_tick() + 1))));
      feed.tick();
    }
    EXPECT_EQ(feed.server_tick(), start + ticks);
    const Player& p = player_of(feed, hostile);
    World& world = feed.world();
    const Transform* body = world.get<Transform>(p.tank);
    const Velocity* v = world.get<Velocity>(p.tank);
    const Transform* turret = world.get<Transform>(p.turret);
    ASSERT_TRUE(body && v && turret);
    EXPECT_TRUE(finite(glm::vec2(body->translation))) << body->translation.x << ", " << body->translation.y;
    EXPECT_LT(glm::length(glm::vec2(body->translation)), 1e5f) << "the tank stays in the arena";
    EXPECT_TRUE(finite(v->linvel) && std::isfinite(v->angvel));
    EXPECT_TRUE(std::isfinite(body->rotation_z()) && std::isfinite(turret->rotation_z()));
    for (size_t i : {honest, hostile}) {
      const ServerFeed::Peer& peer = feed.peer(i);
      EXPECT_GE(peer.snapshots - (i == honest ? before : 0), size_t(ticks / ticks_per_snapshot) - 2) << "peer " << i;
      EXPECT_EQ(peer.undecoded, 0u) << "peer " << i;
      EXPECT_EQ(peer.mismatched, 0u) << "peer " << i;
    }
    // Whatever it sent, its bullets are as many as anyone's may be.
    size_t bullets = 0;
    world.view<const Bullet, const PlayerNumber>().each([&](const Bullet&, const PlayerNumber& n) {
      if (n.value == p.number) ++bullets;
    });
    EXPECT_LE(bullets, max_bullets_per_player);
  }
}

// Acks only go up, so one of a snapshot never sent would have kept the player
// on full snapshots for good; it is no ack, and the deltas go on.
TEST(HostileInputs, AnAckOfASnapshotNeverSentIsNoAck) {
  ServerFeed feed;
  const size_t i = feed.join();
  for (int t = 0; t < 10; ++t) {
    feed.send_inputs(i, feed.server_tick() + 1, {honest_frame()});
    feed.tick();
  }
  feed.send(i, encode(ClientPacket(frames_of(UINT32_MAX - 1, feed.server_tick() + 1, honest_frame()))));
  feed.tick();
  size_t deltas = 0, bodies = 0;
  for (int t = 0; t < 60; ++t) {
    const size_t seen = feed.peer(i).snapshots;
    feed.send_inputs(i, feed.server_tick() + 1, {honest_frame()});
    feed.tick();
    if (feed.peer(i).snapshots == seen) continue;
    ++bodies;
    const std::vector<uint8_t>& body = feed.peer(i).last.state;
    ASSERT_GT(body.size(), 8u);
    if (body[8] != 0) ++deltas;  // `back`: a delta against a snapshot the player acknowledged
  }
  EXPECT_GE(bodies, 25u);
  EXPECT_GE(deltas, bodies - 2) << "the honest acks after it count";
}

// Bytes that are no message, or no message of a player, from a joined peer and
// from strangers, every tick: ignored with a line now and then, never more.
TEST(HostileInputs, UndecodableAndMisplacedMessagesAreIgnoredWithLimitedLines) {
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> payloads = {
      {"empty", {}},
      {"a short tag", {3, 0}},
      {"an unknown tag", {99, 0, 0, 0}},
      {"inputs cut short", {3, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 2, 0, 127}},
      {"a frame count past the bytes", {3, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0xff, 0xff}},
      {"a join with another token", encode(ClientPacket(Join{0x1234, arena_protocol_version, 0}))},
      {"a join of another version", encode(ClientPacket(Join{0, 0xffff, 0xffffffff}))},
      {"a server's message", encode(ServerMessage(Snapshot{}))},
      {"64 KiB of 0xff", std::vector<uint8_t>(65535, 0xff)},
  };
  ServerFeed feed;
  const size_t honest = feed.join(), hostile = feed.join();
  const size_t lines_before = feed.lines.size();
  const size_t before = feed.peer(honest).snapshots;
  constexpr int ticks = 240;
  for (int t = 0; t < ticks; ++t) {
    feed.send_inputs(honest, feed.server_tick() + 1, {honest_frame()});
    for (const auto& [name, bytes] : payloads) {
      feed.send(hostile, bytes);
      feed.send(hostile, encode(ClientPacket(Join{feed.peer(hostile).token, arena_protocol_version, 0})));
    }
    feed.tick();
  }
  EXPECT_GE(feed.peer(honest).snapshots - before, size_t(ticks / 2 - 2));
  EXPECT_EQ(feed.peer(honest).undecoded, 0u);
  EXPECT_EQ(feed.world().resource<Players>().joined(), 2u) << "a repeated join is no new player";
  // Four seconds of eighteen bad messages a tick: a few lines a second at most.
  EXPECT_LT(feed.lines.size() - lines_before, 64u);
}

// Holding the trigger for twenty seconds (past the bullets' 15 s life): never
// more than the cap in flight, and those are always the newest it fired. (In
// the sandbox, where bullets only bounce: in the game, walls and bullets that
// meet end most of them long before.)
TEST(BulletCap, APlayerHoldingTheTriggerKeepsItsNewestBulletsAtTheCap) {
  ServerFeed feed(server_features & ~arena_feature_game);
  const size_t i = feed.join();
  const uint8_t number = player_of(feed, i).number;
  std::set<uint32_t> ever;
  size_t most = 0, over = 0, not_newest = 0;
  for (int t = 0; t < 20 * 60; ++t) {
    feed.send_inputs(i, feed.server_tick() + 1, {InputFrame{0, 127, 0, 0, input_button_left}});
    feed.tick();
    std::vector<uint32_t> alive;
    feed.world().view<const Bullet, const Replicated, const PlayerNumber>().each(
        [&](const Bullet&, const Replicated& r, const PlayerNumber& n) {
          if (n.value == number) alive.push_back(r.net_id);
        });
    ever.insert(alive.begin(), alive.end());
    most = std::max(most, alive.size());
    if (alive.size() > max_bullets_per_player) ++over;
    // Net ids go up with each shot: the alive ones are the newest ever seen.
    std::sort(alive.begin(), alive.end());
    if (!alive.empty() && std::distance(ever.find(alive.front()), ever.end()) != std::ptrdiff_t(alive.size()))
      ++not_newest;
  }
  EXPECT_EQ(over, 0u);
  EXPECT_EQ(most, max_bullets_per_player) << "the cap was reached";
  EXPECT_EQ(not_newest, 0u) << "an older bullet outlived a newer one";
  EXPECT_GT(ever.size(), 3 * max_bullets_per_player) << "twenty seconds of fire";
  // The player is shown no more than that either.
  const auto& registry = feed.world().resource<ReplicationRegistry>();
  const uint16_t bullet = registry.kind_id(bullet_kind);
  const auto shown = std::count_if(feed.peer(i).state.entities.begin(), feed.peer(i).state.entities.end(),
                                   [&](const EntityState& e) { return e.kind == bullet; });
  EXPECT_GT(shown, 0);
  EXPECT_LE(size_t(shown), max_bullets_per_player);
}

// Net ids are never reused, and a snapshot names only 31 bits of them: an
// arena that has given them all (months of full fire) goes on without new
// ones, its new bullets unseen and newcomers refused, never stopping. (In the
// sandbox: in the game, the first three would soon meet others and be gone.)
TEST(NetIdsRunOut, TheArenaGoesOnShowingWhatItCanAndRefusesNewcomers) {
  ServerFeed feed(server_features & ~arena_feature_game);
  feed.world().resource<NetIds>().next = sendable_net_ids - 4;
  const size_t i = feed.join();  // the tank takes one; three are left for bullets
  for (int t = 0; t < 120; ++t) {
    feed.send_inputs(i, feed.server_tick() + 1, {InputFrame{0, 0, 0, 0, input_button_left}});
    feed.tick();
  }
  size_t bullets = 0, shown = 0;
  feed.world().view<const Bullet>().each([&](Entity e, const Bullet&) {
    ++bullets;
    if (feed.world().has<Replicated>(e)) ++shown;
  });
  EXPECT_GT(bullets, 3u);
  EXPECT_EQ(shown, 3u);
  EXPECT_EQ(feed.peer(i).state.entities.size(), 4u) << "the tank and three bullets";
  EXPECT_EQ(feed.peer(i).undecoded, 0u);
  EXPECT_EQ(feed.peer(i).mismatched, 0u);
  const size_t late = feed.join();
  EXPECT_EQ(feed.world().resource<Players>().joined(), 1u);
  EXPECT_EQ(feed.peer(late).snapshots, 0u);
  EXPECT_EQ(std::count_if(feed.lines.begin(), feed.lines.end(),
                          [](const std::string& l) { return l.find("Every net id") != std::string::npos; }),
            1);
}

}  // namespace
}  // namespace zk
