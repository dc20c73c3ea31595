/*
 * Runs a headless client through a relay beside a thread of bots, drives its tank by pressing keys
 * in the client's input resources, and samples the client's statistics after each frame. Snapshots
 * passing the relay also feed a server clock, against which the client's render tick is compared.
 * The order matters: join, rest, time the first movement, then drive the pattern while samples
 * gather. Percentiles are taken once the drive is over.
 */
#include "arena_figures/arena_figures.h"

#include "arena_figures/paced_client.h"

#include "bots/bots.h"
#include "client/client_app.h"
#include "engine/app.h"
#include "engine/input.h"
#include "engine/transform.h"
#include "messages/messages.h"
#include "networking/arena_stats.h"
#include "networking/connect.h"
#include "networking/network_stats.h"
#include "relay/relay.h"
#include "replication/snapshot_state.h"
#include "tank/tank_physics.h"
#include "transport/wire.h"
#include "updater/updater_plugin.h"

#include <fmt/format.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zk {

namespace {

using namespace std::chrono_literals;

constexpr double tick_ms = 1000.0 / 60.0;

// Sorts its own copy and picks one sample without interpolating: of four values, p 0.5 takes index
// 2, the third smallest. The cap on the index keeps p = 1 inside the vector.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The server's own clock, read off its snapshots as they reach the relay over
// loopback, before the link's delay: the tick the server is at now, as the
// most punctual snapshot of the last second tells it. What the client shows
// is measured against this, not against an estimate from its round trip.
class ServerClock {
 public:
  void on_datagram(std::span<const uint8_t> d, Instant arrived) {
    // An unreliable unordered datagram is the base header and one message.
    const wire::ParsedBase parsed = wire::parse_base(d);
    if (parsed.error || parsed.header.type != wire::PacketType::normal ||
        parsed.header.delivery != Delivery::unreliable || parsed.header.ordering != OrderingMode::none)
      return;
    const auto message = decode_server_message(d.subspan(wire::base_size));
    const auto* snapshot = message ? std::get_if<Snapshot>(&*message.message) : nullptr;
    if (!snapshot) return;
    // The local time at which tick 0 would have been, plus this snapshot's delay on the way. Tick
    // 600 stands for 10 s, so arriving at 110.002 s gives 100.002; a later snapshot held up by 5
    // ms more gives 100.007.
    const double offset = std::chrono::duration<double>(arrived.time_since_epoch()).count() -
                          double(snapshot->server_tick) * tick_ms / 1000.0;
    std::lock_guard lock(mutex_);
    // The entry just added has age zero, so the loop below stops at it at the latest and front()
    // stays valid.
    offsets_.emplace_back(arrived, offset);
    while (arrived - offsets_.front().first > 1s) offsets_.pop_front();
  }
  // Nothing before the first snapshot.
  std::optional<double> tick(Instant now) {
    std::lock_guard lock(mutex_);
    if (offsets_.empty()) return std::nullopt;
    double base = offsets_.front().second;
    // The smallest offset belongs to the least delayed snapshot. With a base of 100.002 s, a now
    // of 110.5 s is tick 629.88. Old offsets are dropped only when a snapshot arrives, so the
    // clock runs on through a gap.
    for (const auto& o : offsets_) base = std::min(base, o.second);
    return (std::chrono::duration<double>(now.time_since_epoch()).count() - base) * 1000.0 / tick_ms;
  }

 private:
  std::mutex mutex_;
  std::deque<std::pair<Instant, double>> offsets_;
};

}  // namespace

Result<ArenaFigures> measure_arena(const FiguresOptions& options) {
  RelaySettings settings;
  settings.server = options.server;
  settings.up = options.profile;
  settings.down = options.profile;
  settings.seed = options.seed;
  // Declared before the relay, whose callback holds a reference to it, so that it is destroyed
  // after the relay.
  ServerClock server_clock;
  settings.on_from_server = [&server_clock](std::span<const uint8_t> d, Instant at) {
    server_clock.on_datagram(d, at);
  };
  auto relay = Relay::start(settings);
  if (!relay) return relay.error();
  const SocketAddress through = (*relay)->listen_address();

  std::vector<BotReport> bot_reports;
  std::thread bots([&] {
    BotOptions bot_options{through, options.bots, options.seconds + 4.0, options.seed, options.bots_fire};
    bot_reports = run_bots(bot_options);
  });
  // Joins on each way out, early errors included: destroying a thread that is still joinable would
  // end the program. An error return therefore also waits until the bots have finished.
  struct JoinBots {
    std::thread& t;
    ~JoinBots() { t.join(); }
  } join_bots{bots};

  PacedClient client;
  if (auto started = client.start(); !started) return started.error();
  client.frame();
  request_connect(client.world(), through);
  ArenaFigures f;
  const Instant asked = Clock::now();
  // The client advances only inside frame(), so waiting for the join means running frames.
  while (!client.world().resource<ArenaStats>().joined) {
    if (Clock::now() - asked > 5s) return Error{"the client did not join within 5 s"};
    client.frame();
  }
  f.join_ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();

  // Standing still a second, then W: the frames until the tank is drawn elsewhere.
  for (int i = 0; i < 60; ++i) client.frame();
  auto& keys = client.world().resource<ButtonInput<KeyCode>>();
  auto& buttons = client.world().resource<ButtonInput<MouseButton>>();
  const Entity own = client.own_tank();
  const glm::vec2 before = client.drawn(own);
  keys.press(KeyCode::w);
  // Counts from 1, the frame that first sees the key. After 30 frames without movement beyond 0.01
  // px, input_frames keeps its -1.
  for (int n = 1; n <= 30; ++n) {
    client.frame();
    if (glm::distance(client.drawn(own), before) > 0.01f) {
      f.input_frames = n;
      break;
    }
  }

  std::vector<double> delays, behind, errors;
  std::unordered_map<uint32_t, glm::vec2> last_seen;
  uint64_t corrected_frames = 0;
  const uint64_t frames = uint64_t(options.seconds / paced_frame_seconds);
  for (uint64_t n = 0; n < frames; ++n) {
    // Drive the pattern: W held, turning one way then the other every 1.5 s.
    const uint64_t phase = n / 90;
    keys.release(KeyCode::a);
    keys.release(KeyCode::d);
    if (phase % 3 == 1) keys.press(KeyCode::a);
    if (phase % 3 == 2) keys.press(KeyCode::d);
    if (n == 0) buttons.press(MouseButton::left);
    if (n == 30) buttons.release(MouseButton::left);
    client.frame();
    World& world = client.world();
    const ArenaStats& stats = world.resource<ArenaStats>();
    if (!stats.joined) return Error{"the client left the arena during the run"};
    delays.push_back(stats.interpolation_delay_ms);
    // No sample is taken until the clock has seen a snapshot. A server tick of 629.88 against a
    // render tick of 623.88 is 6 ticks, or 100 ms behind.
    if (const auto server_tick = server_clock.tick(Clock::now()))
      behind.push_back((*server_tick - stats.render_tick) * tick_ms);
    if (stats.frame_correction > 2.0f) ++corrected_frames;
    // Rebuilt each frame, so a tank that vanishes and comes back elsewhere has no previous
    // position and its return is not counted as a jump.
    std::unordered_map<uint32_t, glm::vec2> seen;
    world.view<const Tank, const Replicated, const GlobalTransform>().each(
        [&](const Tank&, const Replicated& r, const GlobalTransform& g) {
          const glm::vec2 p(g.translation());
          seen[r.net_id] = p;
          if (auto it = last_seen.find(r.net_id); it != last_seen.end())
            f.largest_remote_jump = std::max(f.largest_remote_jump, glm::distance(p, it->second));
        });
    last_seen = std::move(seen);
    // Frames reporting no correction are left out; otherwise their zeros would pull the percentile
    // down.
    if (stats.largest_correction > 0.0f) errors.push_back(double(stats.largest_correction));
  }
  keys.release(KeyCode::w);
  const ArenaStats& end = client.world().resource<ArenaStats>();
  f.shots_matched = end.own_shots_matched;
  f.shots_doubled = end.own_shots_unmatched;
  f.shots_taken_back = end.own_shots_taken_back;
  f.frames = frames;
  f.delay_p50_ms = percentile(delays, 0.50);
  f.delay_p95_ms = percentile(delays, 0.95);
  f.behind_p95_ms = percentile(behind, 0.95);
  f.corrections_per_100_frames = 100.0 * double(corrected_frames) / double(frames);
  f.prediction_error_p95 = percentile(errors, 0.95);
  f.remote_tanks = last_seen.size();
  return f;
}

// Figures that got no sample print as they stand: -1 for the input frames, 0.0 for an empty
// percentile.
std::string to_string(const ArenaFigures& f) {
  return fmt::format(
      "joined in {:.0f} ms; {} frames; interpolation delay p50 {:.1f} ms, p95 {:.1f} ms; behind server time p95 "
      "{:.1f} ms; largest remote jump {:.1f} px ({} remote tanks); corrections above 2 px {:.2f} per 100 frames "
      "(largest correction p95 {:.1f} px); input to screen {} frame(s); own shots {} matched, {} doubled, {} taken "
      "back",
      f.join_ms, f.frames, f.delay_p50_ms, f.delay_p95_ms, f.behind_p95_ms, double(f.largest_remote_jump),
      f.remote_tanks, f.corrections_per_100_frames, f.prediction_error_p95, f.input_frames, f.shots_matched,
      f.shots_doubled, f.shots_taken_back);
}

}  // namespace zk
