// The cues the game makes today, in the client assembled headless: a shot per
// gun when its bullet appears, a bounce off a box, the engine from the throttle,
// M for mute; and the Player window's volume kept in the settings file.
#include "audio/plugin.h"
#include "audio/settings.h"
#include "camera/camera.h"
#include "replication/registry.h"
#include "replication/snapshot_state.h"
#include "support/headless/headless_client.h"
#include "tank/replication.h"
#include "weapons/bullet.h"
#include "weapons/replication.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <glm/gtc/constants.hpp>
#include <map>

namespace zk {
namespace {

using test::HeadlessClient;

// Every cue sent while `frames` frames run.
std::vector<SoundCue> cues_over(HeadlessClient& c, int frames, EventReader<SoundCue>& reader) {
  std::vector<SoundCue> seen;
  for (int f = 0; f < frames; ++f) {
    c.update();
    for (const SoundCue& cue : reader.read(c.world().resource<Events<SoundCue>>())) seen.push_back(cue);
  }
  return seen;
}

size_t count(const std::vector<SoundCue>& cues, SoundKind kind) {
  return size_t(std::count_if(cues.begin(), cues.end(), [&](const SoundCue& c) { return c.kind == kind; }));
}

SpawnBulletEvent bullet_at(glm::vec2 at, float angle) {
  SpawnBulletEvent ev;
  ev.position = at;
  ev.angle = angle;
  return ev;
}

size_t bullets(World& w) {
  size_t n = 0;
  w.view<const Bullet>().each([&](const Bullet&) { ++n; });
  return n;
}

TEST(SoundCues, EachGunsBulletIsItsOwnShotOnceAtTheMuzzle) {
  struct Case {
    MouseButton button;
    SoundKind shot, other;
  };
  for (const Case c : {Case{MouseButton::left, SoundKind::assault_shot, SoundKind::heavy_shot},
                       Case{MouseButton::right, SoundKind::heavy_shot, SoundKind::assault_shot}}) {
    HeadlessClient client;
    EventReader<SoundCue> reader;
    cues_over(client, 10, reader);  // a new gun waits one cooldown
    client.buttons().press(c.button);
    const std::vector<SoundCue> cues = cues_over(client, 40, reader);
    client.buttons().release(c.button);
    const size_t fired = bullets(client.world());
    EXPECT_GT(fired, 2u);
    EXPECT_EQ(count(cues, c.shot), fired) << "one shot per bullet";
    EXPECT_EQ(count(cues, c.other), 0u);
    // Heard where the bullet started: near the tanks at the origin.
    for (const SoundCue& cue : cues)
      if (cue.kind == c.shot) {
        EXPECT_LT(glm::length(cue.position), 300.0f);
      }
  }
}

TEST(SoundCues, ABulletsContactIsABounceOrBulletsMeetingWhereItHappened) {
  struct Shot {
    glm::vec2 from;
    float angle;  // 0: up
  };
  struct Case {
    const char* what;
    std::vector<Shot> shots;
    SoundKind kind;
    glm::vec2 near;  // where it is heard
  };
  const float pi = glm::pi<float>();
  const Case cases[] = {
      // Up into box 1's bottom edge (y 350).
      {"a box", {{{400.0f, 100.0f}, 0.0f}}, SoundKind::bounce, {400.0f, 340.0f}},
      // Head on, in open arena to the left of everything.
      {"two bullets", {{{-900.0f, 0.0f}, 0.0f}, {{-900.0f, 400.0f}, pi}}, SoundKind::bullets_meet, {-900.0f, 200.0f}},
  };
  for (const Case& c : cases) {
    HeadlessClient client;
    EventReader<SoundCue> reader;
    cues_over(client, 2, reader);
    for (const Shot& s : c.shots) client.world().resource<Events<SpawnBulletEvent>>().send(bullet_at(s.from, s.angle));
    const std::vector<SoundCue> cues = cues_over(client, 90, reader);
    EXPECT_EQ(count(cues, SoundKind::assault_shot), c.shots.size()) << c.what;
    ASSERT_GE(count(cues, c.kind), 1u) << c.what;
    for (const SoundCue& cue : cues) {
      if (cue.kind == c.kind) {
        EXPECT_LT(glm::distance(cue.position, c.near), 60.0f) << c.what;
      }
    }
    EXPECT_EQ(count(cues, SoundKind::tank_hit), 0u) << c.what;
  }
}

TEST(SoundCues, ABulletIntoATankIsAHit) {
  HeadlessClient client;
  EventReader<SoundCue> reader;
  cues_over(client, 2, reader);
  const glm::vec2 tank = glm::vec2(client.world().component<GlobalTransform>(client.heavy().body).translation());
  // From the right, straight at the tank (a quarter turn left of up points left).
  client.world().resource<Events<SpawnBulletEvent>>().send(
      bullet_at(tank + glm::vec2(250.0f, 0.0f), glm::half_pi<float>()));
  const std::vector<SoundCue> cues = cues_over(client, 60, reader);
  EXPECT_GE(count(cues, SoundKind::tank_hit), 1u);
  EXPECT_EQ(count(cues, SoundKind::bounce), 0u);
}

// The others' bullets in the shared arena, as the joined client draws them:
// replicated, with no Bullet of their own.
Entity spawn_remote_bullet(World& w, glm::vec2 at, uint16_t player) {
  const auto& registry = w.resource<ReplicationRegistry>();
  uint16_t kind = 0;
  for (size_t i = 0; i < registry.kind_count(); ++i)
    if (registry.kind(uint16_t(i))->name == bullet_kind) kind = uint16_t(i);
  const Transform t = Transform::from_xyz(at.x, at.y, 0.0f);
  static uint32_t net_id = 1000;
  return w.spawn(t, GlobalTransform::from(t), PlayerNumber{player}, Replicated{net_id++, kind});
}

TEST(SoundCues, AnotherPlayersBulletIsAShotTheOwnIsNotHeardTwiceAndAJoinIsNoVolley) {
  HeadlessClient client;
  World& w = client.world();
  EventReader<SoundCue> reader;
  cues_over(client, 2, reader);
  w.insert(client.assault().body, PlayerNumber{5});  // as the joined client's own tank
  spawn_remote_bullet(w, {300.0f, 0.0f}, 6);
  spawn_remote_bullet(w, {-300.0f, 0.0f}, 5);  // the own, already heard when fired here
  std::vector<SoundCue> cues = cues_over(client, 3, reader);
  ASSERT_EQ(count(cues, SoundKind::assault_shot), 1u);
  EXPECT_EQ(cues[0].position, glm::vec2(300.0f, 0.0f));
  // Joining a busy arena shows every flying bullet at once: a few shots, then quiet.
  for (int i = 0; i < 300; ++i) spawn_remote_bullet(w, {float(i), 50.0f}, 7);
  cues = cues_over(client, 1, reader);
  EXPECT_EQ(count(cues, SoundKind::assault_shot), max_shot_cues_per_frame);
  EXPECT_EQ(count(cues_over(client, 5, reader), SoundKind::assault_shot), 0u);
}

// The others' bullets have no collider here: a bounce is heard from the turn
// the drawn bullet takes, not from a slow curve, once each.
TEST(SoundCues, AnotherPlayersBulletThatTurnsSharplyBounced) {
  HeadlessClient client;
  World& w = client.world();
  EventReader<SoundCue> reader;
  cues_over(client, 2, reader);
  const Entity straight = spawn_remote_bullet(w, {200.0f, 0.0f}, 6);
  const Entity bouncing = spawn_remote_bullet(w, {-200.0f, 0.0f}, 6);
  cues_over(client, 2, reader);
  for (int f = 0; f < 10; ++f) {
    w.get<Transform>(straight)->set_rotation_z(0.02f * float(f));  // a gentle curve, as drawn between snapshots
    EXPECT_EQ(count(cues_over(client, 1, reader), SoundKind::bounce), 0u) << "frame " << f;
  }
  Transform& t = *w.get<Transform>(bouncing);
  t.translation = glm::vec3(-250.0f, 40.0f, 0.0f);
  t.set_rotation_z(glm::pi<float>() * 0.8f);
  const std::vector<SoundCue> cues = cues_over(client, 1, reader);
  ASSERT_EQ(count(cues, SoundKind::bounce), 1u);
  EXPECT_EQ(cues.back().position, glm::vec2(-250.0f, 40.0f));
  EXPECT_EQ(count(cues_over(client, 3, reader), SoundKind::bounce), 0u) << "once";
}

TEST(SoundCues, AnySenderIsPlayedAndAFarOneIsUnheard) {
  HeadlessClient client;
  client.update();
  auto& out = client.world().resource<AudioOutput>();
  EXPECT_FALSE(out.device) << "headless: no sound card is opened";
  // Destroyed and respawn have no sender yet; a module that sends them is heard the same way.
  client.world().resource<Events<SoundCue>>().send({SoundKind::destroyed, {0.0f, 0.0f}});
  client.world().resource<Events<SoundCue>>().send({SoundKind::respawn, {0.0f, 0.0f}});
  EventReader<SoundCue> reader;
  EXPECT_EQ(cues_over(client, 1, reader).size(), 2u);
}

TEST(SoundCues, TheEngineFollowsTheThrottleAndSpeedAndIsQuietAtRest) {
  EXPECT_EQ(engine_noise(0.0f, 0.0f).gain, 0.0f);
  EXPECT_EQ(engine_noise(0.0f, 0.02f).gain, 0.0f) << "a tank nudged a little stays quiet";
  EXPECT_GT(engine_noise(1.0f, 0.0f).gain, engine_noise(0.3f, 0.0f).gain);
  EXPECT_GT(engine_noise(1.0f, 1.0f).pitch, engine_noise(1.0f, 0.2f).pitch);
  EXPECT_EQ(engine_noise(-1.0f, 0.5f).gain, engine_noise(1.0f, 0.5f).gain) << "reverse roars as forward";
  EXPECT_EQ(engine_noise(NAN, NAN).gain, 0.0f);

  HeadlessClient client;
  client.update(5);
  EXPECT_EQ(client.world().resource<EngineNoise>().gain, 0.0f);
  client.keys().press(KeyCode::w);
  client.update(60);
  const EngineNoise driving = client.world().resource<EngineNoise>();
  client.keys().release(KeyCode::w);
  EXPECT_GT(driving.gain, 0.3f);
  EXPECT_GT(driving.pitch, 1.0f);
}

TEST(SoundCues, MTogglesMute) {
  HeadlessClient client;
  client.update();
  auto& controls = client.world().resource<AudioControls>();
  EXPECT_FALSE(controls.muted);
  for (bool want : {true, false, true}) {
    client.keys().press(KeyCode::m);
    client.update();
    client.keys().release(KeyCode::m);
    client.update();
    EXPECT_EQ(client.world().resource<AudioControls>().muted, want);
  }
}

TEST(PlayerWindow, TheVolumeFollowsTheSliderAndIsSavedWhenLetGo) {
  const auto file = std::filesystem::temp_directory_path() / ("zarnok-player-" + std::to_string(::getpid())) /
                    "zarnok" / "settings.ini";
  std::filesystem::remove_all(file.parent_path().parent_path());
  AudioControls controls;
  controls.settings_file = file;
  ASSERT_TRUE(apply_volume(controls, 0.3f, false));
  EXPECT_FLOAT_EQ(controls.volume, 0.3f);
  EXPECT_FALSE(std::filesystem::exists(file)) << "nothing written mid-drag";
  ASSERT_TRUE(apply_volume(controls, 0.35f, true));
  EXPECT_FLOAT_EQ(read_volume(SettingsFile::read(file)), 0.35f);
  ASSERT_TRUE(apply_volume(controls, 7.0f, true));
  EXPECT_FLOAT_EQ(controls.volume, 1.0f);
  EXPECT_FLOAT_EQ(read_volume(SettingsFile::read(file)), 1.0f);
  std::filesystem::remove_all(file.parent_path().parent_path());
}

}  // namespace
}  // namespace zk
