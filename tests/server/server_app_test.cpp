// The game server's app, headless: the shared halves of the features in the
// server environment, on the fixed tick, with every pair of systems that touch
// the same data either ordered or judged harmless.
#include "server/server_app.h"
#include "engine/engine.h"
#include "physics/plugin.h"
#include "replication/detail/delta.h"
#include "replication/registry.h"
#include "server/server_bots.h"
#include "support/app/ambiguities.h"
#include "tank/tank_physics.h"
#include "weapons/bullet.h"
#include "weapons/replication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zk {
namespace {

// A server over channels whose far ends nobody drives: enough to build it.
void assemble_detached(App& app) {
  auto [packets_tx, packets_rx] = channel<OutgoingPacket>();
  auto [events_tx, events_rx] = channel<TransportEvent>();
  assemble_server(app, ServerSocket{std::move(packets_tx), std::move(events_rx), nullptr, 0},
                  ServerOutput{[](const std::string&) {}});
}

// A join that echoes its token tells the transport the address is validated,
// ahead of the first snapshot on the same channel (so the snapshot is not held
// to a stranger's budget); a wrong token does not, a repeated join again.
TEST(ServerApp, AValidJoinValidatesItsAddressBeforeTheFirstSnapshot) {
  App app;
  auto [packets_tx, packets_rx] = channel<OutgoingPacket>();
  auto [events_tx, events_rx] = channel<TransportEvent>();
  assemble_server(app, ServerSocket{std::move(packets_tx), std::move(events_rx), nullptr, 0},
                  ServerOutput{[](const std::string&) {}});
  app.set_manual_delta(1.0 / server_tick_hz);
  const SocketAddress from = SocketAddress::loopback_v4(4000);
  auto deliver = [&](std::vector<uint8_t> payload) {
    TransportEvent e;
    e.kind = TransportEvent::Kind::packet;
    e.address = from;
    e.packet.source = from;
    e.packet.payload = std::move(payload);
    events_tx.send(std::move(e));
  };
  // What went out, in order: "validate", or the message's tag.
  auto drain = [&] {
    std::vector<std::string> out;
    while (auto next = packets_rx.try_recv()) {
      if (next.value->kind == OutgoingPacket::Kind::validate) {
        EXPECT_EQ(next.value->destination, from);
        out.push_back("validate");
      } else if (auto m = decode_server_message(next.value->payload)) {
        out.push_back(std::to_string(m.message->index()));
      }
    }
    return out;
  };
  app.update();
  deliver(encode(ClientMessage::Connect));
  app.update();
  uint64_t token = 0;
  {
    std::vector<std::string> reply;
    while (auto next = packets_rx.try_recv()) {
      auto m = decode_server_message(next.value->payload);
      ASSERT_TRUE(m);
      if (auto* a = std::get_if<Announce>(&*m.message)) token = a->token;
      reply.push_back(std::to_string(m.message->index()));
    }
    EXPECT_EQ(reply, (std::vector<std::string>{"0", "1", "2"}));
  }
  deliver(encode(ClientPacket(Join{token ^ 1, arena_protocol_version})));
  app.update();
  EXPECT_TRUE(drain().empty()) << "a wrong token validates nothing";
  deliver(encode(ClientPacket(Join{token, arena_protocol_version})));
  for (int i = 0; i < 4; ++i) app.update();
  const std::vector<std::string> joined = drain();
  ASSERT_GE(joined.size(), 2u);
  EXPECT_EQ(joined[0], "validate");
  EXPECT_EQ(joined[1], "3") << "then the snapshots";
  deliver(encode(ClientPacket(Join{token, arena_protocol_version})));
  app.update();
  const std::vector<std::string> again = drain();
  EXPECT_NE(std::find(again.begin(), again.end(), "validate"), again.end()) << "a repeated join says it again";
}

TEST(ServerApp, InstallsTheSharedHalvesOnlyAndRunsOnTheFixedTick) {
  App app;
  assemble_detached(app);
  ASSERT_FALSE(app.failed());
  Schedule& s = app.schedule();
  EXPECT_TRUE(s.contains(Stage::update, "drive_tanks"));
  EXPECT_TRUE(s.contains(Stage::update, "update_guns"));
  EXPECT_FALSE(s.contains(Stage::update, "drift_particles")) << "the tanks' client half is not installed";
  EXPECT_TRUE(s.has_stage(PhysicsStage::step));
  EXPECT_DOUBLE_EQ(app.world().resource<FixedTime>().step_seconds(), 1.0 / server_tick_hz);
  app.set_manual_delta(1.0 / server_tick_hz);
  for (int i = 0; i < 3; ++i) app.update();
  EXPECT_EQ(app.world().resource<FixedTime>().tick(), 3u);
}

TEST(ServerApp, EveryPairOfSystemsTouchingTheSameDataIsOrderedOrHarmless) {
  App app;
  assemble_detached(app);
  app.add_plugin(ServerBotsPlugin{3});  // what --bots adds
  // Transforms are one pool, but each of these touches its own kind of entity.
  const std::vector<test::HarmlessPair> harmless = {
      {"Update", "apply_tracks_physics", "update_turrets", "reads tank bodies, writes turrets"},
      {"Update", "apply_tracks_physics", "update_recoil", "reads tank bodies, writes guns"},
      {"Update", "drive_tanks", "update_turrets", "reads tank bodies, writes turrets"},
      {"Update", "drive_tanks", "update_recoil", "reads tank bodies, writes guns"},
      {"Update", "update_turrets", "update_recoil", "turrets and guns are different entities"},
  };
  const auto unexplained = test::unexplained_ambiguities(app.schedule(), harmless);
  EXPECT_TRUE(unexplained.empty()) << ::testing::PrintToString(unexplained);
}

// Between bounces a bullet goes exactly where both ends predict it: each
// snapshot's place is the last one's moved on by its velocity, to the eighth of
// a pixel, so a flying bullet costs no record. (Left to the physics' own
// rounding, about a third of such steps missed.)
TEST(ServerApp, AFlyingBulletIsWhereItsPredictionSaysEveryTick) {
  App app;
  assemble_detached(app);
  app.set_manual_delta(1.0 / server_tick_hz);
  app.update();
  World& world = app.world();
  // Six bullets on a ring, flying outwards (a bullet's angle 0 flies along +y),
  // apart from each other.
  for (float out : {0.3f, 1.1f, 2.0f, 2.9f, 4.4f, 5.5f})
    world.resource<Events<SpawnBulletEvent>>().send(
        SpawnBulletEvent{{100.0f * std::cos(out), 100.0f * std::sin(out)}, out - 1.5707964f, EntityColor{}, 1});
  const auto& registry = world.resource<ReplicationRegistry>();
  const uint16_t bullet = registry.kind_id(bullet_kind);
  const KindLayout& kind = *registry.kind(bullet);
  SnapshotState before;
  size_t checked = 0, missed = 0;
  std::string first_miss;
  for (uint32_t tick = 1; tick <= 40; ++tick) {
    app.update();
    // Every bullet, whether the server has given it a net id yet or not.
    std::vector<Entity> bullets;
    world.view<const Bullet>().each([&](Entity e, const Bullet&) { bullets.push_back(e); });
    SnapshotState now{tick, {}};
    for (size_t i = 0; i < bullets.size(); ++i) {
      EntityState es{uint32_t(i + 1), bullet, uint8_t(kind.fields.size()), {}};
      for (size_t f = 0; f < kind.fields.size(); ++f)
        es.values[f] = kind.fields[f].quantizer.quantize(kind.fields[f].get(world, bullets[i]));
      now.entities.push_back(es);
    }
    for (const EntityState& es : now.entities) {
      const EntityState* was = before.find(es.net_id);
      if (!was) continue;
      const EntityState expected = replication_detail::predicted(kind, *was, 1, registry.tick_rate());
      bool same_velocity = true;
      for (size_t f = 0; f < kind.fields.size(); ++f)
        if (kind.fields[f].name.rfind("velocity", 0) == 0) same_velocity &= es.values[f] == was->values[f];
      if (!same_velocity) continue;  // a bounce: a new start, sent as it is
      ++checked;
      if (expected == es) continue;
      if (missed++ == 0)
        first_miss = (testing::Message() << "tick " << tick << ": x " << es.values[0] << " for " << expected.values[0]
                                         << ", y " << es.values[1] << " for " << expected.values[1])
                         .GetString();
    }
    before = now;
  }
  EXPECT_GT(checked, 150u) << "six bullets flying most of 40 ticks";
  EXPECT_EQ(missed, 0u) << "of " << checked << " steps between bounces; the first: " << first_miss;
}

}  // namespace
}  // namespace zk
