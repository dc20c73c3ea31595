/*
 * Stages meetings between an observing client B and a second player A, and times on B's screen how
 * A's tank starts, stops and disappears. A scene owns both relays and the clients, and its waits
 * and watches advance by running B's frames, so B keeps drawing while something is timed. The
 * measurements share one scene and run in sequence: repeated starts and stops, three ways of
 * leaving, the loss figures, then an optional stall of the server process. The results gather in
 * one struct, which the text functions at the end turn into a report.
 */
#include "arena_figures/player_figures.h"

#include "arena_figures/paced_client.h"
#include "bots/bots.h"
#include "engine/input.h"
#include "engine/transform.h"
#include "networking/arena_stats.h"
#include "networking/connect.h"
#include "networking/connected_server.h"
#include "networking/network_stats.h"
#include "replication/snapshot_state.h"
#include "tank/replication.h"

#include <fmt/format.h>

#include <glm/geometric.hpp>

#include <signal.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace zk {

namespace {

using namespace std::chrono_literals;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
// Turns fractional seconds into the clock's own whole units, so that they can be added to an
// Instant.
Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// What B shows as its loss figure. Today that is the transport's: resent
// reliable packets as a share of those sent (the F3 "loss" row). When the
// client counts snapshots missing from the sequence (and the server's
// Scores.inputs_missing upstream), read that here instead.
// What the F3 overlay's loss row shows: down and up, as the client counts them.
struct LossShown {
  double down = 0.0, up = 0.0;
  std::string source;
};
// The upstream figure has two possible origins, so the label is chosen by the same flag and
// travels with the numbers into the report.
LossShown loss_shown(World& world) {
  const ArenaStats& s = world.resource<ArenaStats>();
  return {s.loss_down_percent, s.loss_up_percent,
          s.loss_up_from_server ? "F3 \"loss\": snapshots missing down, inputs the server missed up"
                                : "F3 \"loss\": snapshots missing down, resent reliable packets up"};
}

// Sends SIGCONT however the stall ends, so that no run leaves the server stopped.
struct Stopped {
  // Must be positive: kill() takes zero or a negative number as a group of processes.
  pid_t pid;
  ~Stopped() { kill(pid, SIGCONT); }
};

// The relays are declared before the clients, so the clients are destroyed first, while their
// relays still exist. start() must succeed before the other methods are used, because they rely on
// the relays and on B having joined. Bots are handed to the caller, who must not keep them longer
// than the scene.
class Scene {
 public:
  Scene(const PlayerFiguresOptions& options) : options_(options) {}

  Result<void> start() {
    for (int side = 0; side < 2; ++side) {
      RelaySettings settings;
      settings.server = options_.server;
      settings.up = settings.down = options_.profile;
      // Gives the two links different seeds: seed 3 makes 6 for B's relay and 7 for A's.
      settings.seed = options_.seed * 2 + uint64_t(side);
      auto relay = Relay::start(settings);
      if (!relay) return relay.error();
      (side == 0 ? relay_b_ : relay_a_) = std::move(*relay);
    }
    if (auto started = b_.start(); !started) return started.error();
    b_.frame();
    request_connect(b_.world(), relay_b_->listen_address());
    if (!run_until([&] { return stats().joined; }, 5s)) return Error{"the client (B) did not join within 5 s"};
    return {};
  }

  // A new player A, joined and drawn on B's screen.
  Result<std::unique_ptr<PuppetBot>> new_a(Clock::duration reconnect_for = {}) {
    auto a = std::make_unique<PuppetBot>(relay_a_->listen_address(), options_.seed, reconnect_for);
    // Joining is not enough, since the watches need a position to start from: B must also be
    // drawing the tank. The state is tested first, so the player number is read only once the bot
    // is in the arena.
    if (!run_until([&] { return a->state().in_arena && drawn(a->state().player); }, 5s))
      return Error{"the bot (A) did not join and show on B's screen within 5 s: " + a->state().ended};
    return a;
  }

  // B's frame, and that of a client A beside it when there is one.
  void frame() {
    // Each client sleeps until its own next deadline, so stepping two in turn still gives about 60
    // frames a second and not half of that.
    b_.frame();
    if (client_a_) client_a_->frame();
  }
  // Frames until `done` or `limit`; false on the limit.
  bool run_until(const std::function<bool()>& done, Clock::duration limit) {
    const Instant end = Clock::now() + limit;
    // The condition is tested before the first frame and ahead of the limit, so one that already
    // holds succeeds without running a frame. The limit is checked between frames and can be
    // overrun by one.
    while (!done()) {
      if (Clock::now() > end) return false;
      frame();
    }
    return true;
  }
  void run_for(Clock::duration d) {
    run_until([] { return false; }, d);
  }

  const ArenaStats& stats() { return b_.world().resource<ArenaStats>(); }
  // Where B draws player `player`'s tank (the interpolated picture), if it does.
  std::optional<glm::vec2> drawn(uint8_t player) {
    std::optional<glm::vec2> at;
    b_.world().view<const Tank, const Replicated, const PlayerNumber, const GlobalTransform>().each(
        [&](const Tank&, const Replicated&, const PlayerNumber& n, const GlobalTransform& g) {
          if (n.value == player) at = glm::vec2(g.translation());
        });
    return at;
  }

  // A's tank as B draws it from `from` on, until it stood still for half a
  // second, was no longer drawn, or `limit` passed.
  LastMovement watch_stop(uint8_t player, Instant from, Clock::duration limit) {
    // Times run from `from`, the moment A stopped or left, and not from this call. If the tank
    // last moves 180 ms after it, watching goes on until just past 680 ms, but moving_ms is 180:
    // the half second of stillness only ends the loop.
    LastMovement m;
    m.measured = true;
    std::optional<glm::vec2> last = drawn(player);
    // A tank that never moves again therefore reports 0 ms.
    Instant last_moved = from;
    const Instant end = from + limit;
    for (Instant now = Clock::now(); now < end; now = Clock::now()) {
      frame();
      const Instant at = Clock::now();
      const auto p = drawn(player);
      if (!p) {
        m.gone_ms = ms(at - from);
        break;
      }
      // Compared with the frame before, not with a fixed point: steps of 0.05 px or less count as
      // standing still and add nothing to the path.
      if (last && glm::distance(*p, *last) > 0.05f) {
        m.path_px += double(glm::distance(*p, *last));
        last_moved = at;
      }
      last = p;
      if (at - last_moved > 500ms && at - from > 500ms) break;
    }
    m.moving_ms = ms(last_moved - from);
    return m;
  }

  // The time of the first frame A's tank is drawn away from where it stood.
  std::optional<double> watch_start(uint8_t player, PuppetBot& a, const InputFrame& input) {
    // Taken before A is told to drive, so that the first movement is not missed. The result is
    // empty when the tank is not drawn, disappears, or has not moved within 3 s.
    const auto before = drawn(player);
    if (!before) return std::nullopt;
    a.drive(input);
    const Instant end = Clock::now() + 3s;
    while (Clock::now() < end) {
      frame();
      const Instant at = Clock::now();
      const auto p = drawn(player);
      if (!p) return std::nullopt;
      // Measured from the resting place, so slow movement adds up over frames until it passes half
      // a pixel.
      if (glm::distance(*p, *before) > 0.5f) {
        // Time counts from when the input left A, which keeps A's own wait before sending out of
        // the figure.
        const auto sent = a.drive_sent_at();
        return sent ? std::optional(ms(at - *sent)) : std::nullopt;
      }
    }
    return std::nullopt;
  }

  // A's input of zero, once it left A.
  Instant stop_driving(PuppetBot& a) {
    a.drive(InputFrame{});
    // Running frames here keeps B's picture moving while the input waits to be sent. If no sending
    // is reported within a second, the present time stands in for it.
    run_until([&] { return a.drive_sent_at().has_value(); }, 1s);
    return a.drive_sent_at().value_or(Clock::now());
  }

  // A second real client as player A, through A's relay, joined and drawn on
  // B's screen: its player number.
  Result<uint8_t> new_client_a() {
    // Stored in the member before waiting, because frame() steps this client only through it;
    // otherwise it would never get to join.
    client_a_ = std::make_unique<PacedClient>();
    if (auto started = client_a_->start(); !started) return started.error();
    client_a_->frame();
    request_connect(client_a_->world(), relay_a_->listen_address());
    auto& a = client_a_->world().resource<ArenaStats>();
    if (!run_until([&] { return a.joined && drawn(a.player); }, 5s))
      return Error{"the second client (A) did not join and show on B's screen within 5 s"};
    return a.player;
  }
  // Valid only between new_client_a() and drop_client_a(); outside that span there is no client to
  // refer to.
  World& client_a() { return client_a_->world(); }
  void drop_client_a() { client_a_.reset(); }

  World& world() { return b_.world(); }
  Relay& relay_b() { return *relay_b_; }

 private:
  PlayerFiguresOptions options_;
  std::unique_ptr<Relay> relay_b_, relay_a_;
  PacedClient b_;
  std::unique_ptr<PacedClient> client_a_;
};

InputFrame forward(int8_t throttle, int8_t steer = 0) {
  InputFrame f;
  f.throttle = throttle;
  f.steer = steer;
  return f;
}

// The client's Disconnect button, pressed while W and D are held.
Result<LastMovement> disconnecting_client(Scene& scene) {
  auto player = scene.new_client_a();
  if (!player) return player.error();
  auto& keys = scene.client_a().resource<ButtonInput<KeyCode>>();
  keys.press(KeyCode::w);
  keys.press(KeyCode::d);
  scene.run_for(1s);
  const Instant left = Clock::now();
  scene.client_a().resource<ConnectedServer>().on_disconnect();
  const LastMovement m = scene.watch_stop(*player, left, 5s);
  scene.drop_client_a();
  return m;
}

LastMovement leaver(Scene& scene, PuppetBot& a, bool crash) {
  // Read before the bot goes quiet, since the watch needs the number after A has left. The bot is
  // not used for driving again afterwards; the crash case gets a new one.
  const uint8_t player = a.state().player;
  a.drive(forward(127, 40));
  // One second of driving in a curve, so that the tank is in motion when A goes.
  scene.run_for(1s);
  const Instant left = Clock::now();
  if (crash) a.freeze();
  else a.fall_silent();
  return scene.watch_stop(player, left, 5s);
}

// Fills `f` in place, in two phases: while the server is stopped, note when each player drops out;
// once it goes on, note when each is playing again. A player who does not come back is a result
// and not an error, so only a failed stop signal returns one.
Result<void> stall(Scene& scene, PuppetBot& a, const PlayerFiguresOptions& options, PlayerFigures& f) {
  f.stall_measured = true;
  f.stall_seconds = options.stall_seconds;
  f.back_within_seconds = options.back_within_seconds;
  scene.run_for(1s);
  f.client_back.player_before = scene.stats().player;
  f.bot_back.player_before = a.state().player;
  const Instant stopped_at = Clock::now();
  // The guard is created only after the stop succeeded, so a failure here sends no SIGCONT.
  if (kill(options.server_pid, SIGSTOP) != 0) return Error{"cannot stop the server's process"};
  {
    // Its destructor lets the server go on at the closing brace. The inner scope is what makes
    // that happen before went_on is read.
    Stopped guard{options.server_pid};
    const Instant end = stopped_at + seconds(options.stall_seconds);
    while (Clock::now() < end) {
      scene.frame();
      const Instant now = Clock::now();
      // The negative value means not yet noted, so only the first frame outside the arena is
      // recorded, even if the player is back before the stall ends.
      if (f.client_back.lost_ms < 0 && !scene.stats().joined) f.client_back.lost_ms = ms(now - stopped_at);
      if (f.bot_back.lost_ms < 0 && !a.state().in_arena) f.bot_back.lost_ms = ms(now - stopped_at);
    }
  }
  const Instant went_on = Clock::now();
  // The baseline for the bot: being in the arena is not proof enough, as it may never have noticed
  // the stall. Only a count above this one shows that the server is sending again.
  const uint64_t bot_snapshots = a.state().snapshots;
  const Instant end = went_on + seconds(options.back_within_seconds);
  while (Clock::now() < end && (f.client_back.back_ms < 0 || f.bot_back.back_ms < 0)) {
    scene.frame();
    const Instant now = Clock::now();
    const ArenaStats& s = scene.stats();
    // A snapshot in the last second, and the stall was longer: one that came after it.
    if (f.client_back.back_ms < 0 && s.joined && s.snapshot_rate > 0) {
      f.client_back.back_ms = ms(now - went_on);
      f.client_back.player_after = s.player;
    }
    // One copy for this step, so that the tests and the recorded values describe the same moment.
    const PuppetBot::State bot = a.state();
    if (f.bot_back.back_ms < 0 && bot.in_arena && bot.snapshots > bot_snapshots) {
      f.bot_back.back_ms = ms(now - went_on);
      f.bot_back.rejoined = bot.rejoins > 0;
      f.bot_back.player_after = bot.player;
    }
  }
  // The farewell is kept only for a client that dropped out and stayed out.
  if (f.client_back.lost_ms >= 0 && f.client_back.back_ms < 0) f.client_back.why = scene.stats().farewell;
  if (f.bot_back.why.empty()) f.bot_back.why = a.state().ended;
  return {};
}

}  // namespace

Result<PlayerFigures> measure_players(const PlayerFiguresOptions& options) {
  PlayerFigures f;
  // The count is divided by 1000 to give milliseconds: 50000 becomes 50.
  f.one_way_ms = double(options.profile.delay.count()) / 1000.0;
  f.idle_seconds = options.idle_seconds;
  Scene scene(options);
  if (auto started = scene.start(); !started) return started.error();

  // Start after idle, and the stop after it, back and forth so as to stay put.
  auto a = scene.new_a();
  if (!a) return a.error();
  const uint8_t player = (*a)->state().player;
  for (int i = 0; i < options.repeats; ++i) {
    scene.run_for(seconds(options.idle_seconds));
    f.idle_delay_ms.push_back(scene.stats().interpolation_delay_ms);
    // Even repeats drive forward and odd ones backward. A start that was not seen adds no entry,
    // so start_ms can be shorter than stops; the report prints both sizes.
    const auto start = scene.watch_start(player, **a, forward(i % 2 ? -127 : 127));
    if (start) f.start_ms.push_back(*start);
    // Keeps A driving a while longer, so that the stop is measured from a moving tank.
    scene.run_for(800ms);
    const Instant stop = scene.stop_driving(**a);
    f.stops.push_back(scene.watch_stop(player, stop, 3s));
  }

  f.after_silence = leaver(scene, **a, false);
  auto disconnected = disconnecting_client(scene);
  if (!disconnected) return disconnected.error();
  f.after_disconnect = *disconnected;
  // The first bot has fallen silent by now, so the crash needs another one, joined and drawn
  // afresh.
  auto crashing = scene.new_a();
  if (!crashing) return crashing.error();
  f.after_crash = leaver(scene, **crashing, true);

  // Read before the stall, so that what it does to the traffic stays out of the loss figures.
  const RelayStats relayed = scene.relay_b().stats();
  f.b_up = relayed.up;
  f.b_down = relayed.down;
  const LossShown shown = loss_shown(scene.world());
  f.loss_shown_percent = shown.down;
  f.loss_shown_up_percent = shown.up;
  f.loss_shown_source = shown.source;

  if (options.server_pid > 0) {
    // Comes back as the client will: a timeout without a farewell is not the end.
    auto staying = scene.new_a(seconds(options.back_within_seconds));
    if (!staying) return staying.error();
    if (auto stalled = stall(scene, **staying, options, f); !stalled) return stalled.error();
  }
  return f;
}

// Sorts its own copy. An even count averages the middle two, so 10, 20, 30 and 40 give 25; an
// empty list gives 0.
double median_of(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// The empty case is handled first because max_element would then return end(), which must not be
// dereferenced.
double max_of(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

namespace {

// `stop_ms` is what an ordinary stop costs: 400 ms of movement against a stop of 250 ms is
// reported as 150 ms beyond it. The difference is negative when the leaver's tank halted sooner.
std::string last_movement(const LastMovement& m, double stop_ms) {
  const std::string gone = m.gone_ms < 0 ? "still drawn at the end" : fmt::format("gone after {:.0f} ms", m.gone_ms);
  return fmt::format("moves on B's screen for {:.0f} ms more ({:.0f} ms beyond a stop), {:.0f} px; {}", m.moving_ms,
                     m.moving_ms - stop_ms, m.path_px, gone);
}

std::string comeback(const Comeback& c, double within) {
  const std::string lost = c.lost_ms < 0 ? std::string("stayed in the arena")
                                         : fmt::format("left the arena {:.1f} s into it", c.lost_ms / 1000);
  const std::string why = c.why.empty() ? std::string() : fmt::format(" ({})", c.why);
  // Returns before the player numbers are compared, since player_after is set only on coming back.
  if (c.back_ms < 0) return fmt::format("{}{}, NOT back within {:.0f} s", lost, why, within);
  const std::string as = c.player_after == c.player_before
                             ? fmt::format("as player {} still", c.player_after)
                             : fmt::format("as player {}, not {}", c.player_after, c.player_before);
  return fmt::format("{}{}, playing again {:.0f} ms after the server went on ({}{})", lost, why, c.back_ms, as,
                     c.rejoined ? ", by a new Connect and Join" : "");
}

// The share of packets reaching the relay that it dropped: 3 of 200 is 1.5. With no traffic it is
// 0 instead of a division by zero.
double percent(const DirectionStats& d) { return d.received ? 100.0 * double(d.dropped) / double(d.received) : 0.0; }

}  // namespace

std::string to_string(const PlayerFigures& f) {
  std::vector<double> stop_ms;
  for (const auto& s : f.stops) stop_ms.push_back(s.moving_ms);
  // With a median of 180 ms and 50 ms one way, the text gives 130 ms beyond one leg and 80 ms
  // beyond both. If no start was seen, the median is 0 and these differences turn negative.
  const double start_median = median_of(f.start_ms), start_max = max_of(f.start_ms);
  std::string out = fmt::format(
      "others' start after {:.1f} s idle (A's first moving input leaving A to A's tank moving as B draws it, {} of "
      "{}): median {:.0f} ms, max {:.0f} ms; beyond one-way ({:.0f} ms): median {:.0f} ms, max {:.0f} ms; beyond "
      "both legs A->server->B ({:.0f} ms): median {:.0f} ms, max {:.0f} ms\n",
      f.idle_seconds, f.start_ms.size(), f.stops.size(), start_median, start_max, f.one_way_ms,
      start_median - f.one_way_ms, start_max - f.one_way_ms, 2 * f.one_way_ms, start_median - 2 * f.one_way_ms,
      start_max - 2 * f.one_way_ms);
  out += fmt::format("B's interpolation delay at the end of the idle time: median {:.0f} ms, max {:.0f} ms\n",
                     median_of(f.idle_delay_ms), max_of(f.idle_delay_ms));
  out += fmt::format(
      "a stop (A's zero input leaving A, still connected) to A's tank still as B draws it: median {:.0f} ms, max "
      "{:.0f} ms\n",
      median_of(stop_ms), max_of(stop_ms));
  // The median stop serves as the common baseline for the three leavers below.
  const double stop = median_of(stop_ms);
  out += "a leaver falling silent (a bot, nothing more sent): " + last_movement(f.after_silence, stop) + "\n";
  out += "a leaver pressing Disconnect (the client): " + last_movement(f.after_disconnect, stop) + "\n";
  out += "a leaver crashing (a bot, nothing read or sent): " + last_movement(f.after_crash, stop) + "\n";
  out += fmt::format(
      "loss made on B's link (its relay): up {:.1f} % ({} of {}), down {:.1f} % ({} of {}); loss B shows ({}): "
      "up {:.1f} %, down {:.1f} %",
      percent(f.b_up), f.b_up.dropped, f.b_up.received, percent(f.b_down), f.b_down.dropped, f.b_down.received,
      f.loss_shown_source, f.loss_shown_up_percent, f.loss_shown_percent);
  // Without a stall the comebacks hold only their defaults, which would read as players who never
  // returned.
  if (f.stall_measured) {
    out += fmt::format("\nafter a {:.1f} s stall of the server (SIGSTOP, SIGCONT): B (the client) {}; A (a bot) {}",
                       f.stall_seconds, comeback(f.client_back, f.back_within_seconds),
                       comeback(f.bot_back, f.back_within_seconds));
  }
  return out;
}

}  // namespace zk
