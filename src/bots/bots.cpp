#include "bots/bots.h"
#include "combat/replication.h"

#include "arena_client/session.h"
#include "replication/registry.h"
#include "replication/snapshot_codec.h"
#include "tank/replication.h"
#include "transport/transport.h"
#include "transport/udp_socket.h"
#include "weapons/replication.h"

#include <fmt/format.h>

#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zk {
namespace {

using namespace std::chrono_literals;

constexpr auto tick_length = std::chrono::nanoseconds(16'666'667);
// Inputs are made for the tick the server will be at when they arrive, and a
// little later, so that jitter does not make them late.
constexpr uint32_t input_lead_ticks = 3;
constexpr size_t inputs_per_message = 8;

// The bots take up the layout check (they read their snapshots as the
// server's own build does, and say so in their join) and compact inputs.
ArenaSession::Options session_options(const ReplicationRegistry& registry) {
  ArenaSession::Options o;
  o.layout = registry.fingerprint();
  // And the inputs as the client sends them, so that their upstream is a player's.
  o.taken_up = arena_feature_compact_inputs;
  return o;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Splitmix64: a good spread from a small seed, the same everywhere.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

class Bot {
 public:
  Bot(size_t index, const BotOptions& options, std::unique_ptr<UdpSocket> socket, const ReplicationRegistry& registry)
      : index_(index),
        seed_(options.seed),
        fire_(options.fire),
        server_(options.server),
        session_(session_options(registry)),
        registry_(registry),
        receiver_(registry) {
    reconnect_for_ = options.reconnect_for;
    TransportSettings settings;
    settings.idle_timeout = 2s;
    settings.accept_unknown_peers = false;
    handles_ = make_transport(std::move(socket), settings);
    report_.index = index;
    hold_ = options.hold_trigger;
  }

  void start(Instant now) {
    started_ = now;
    session_.start(now);
    send(ArenaSession::connect_bytes(), Delivery::reliable);
  }

  void poll(Instant now) {
    handles_.transport->poll(now);
    while (auto next = handles_.events.try_recv()) on_event(*next.value, now);
    if (silent_) return;
    if (lost_at_ && now - *lost_at_ > reconnect_for_) {
      session_.leave(LeftReason{LeftReason::Kind::disconnected, std::nullopt, {}});
      lost_at_.reset();
      if (report_.ended.empty())
        report_.ended =
            fmt::format("timed out, not back within {:.0f} s", std::chrono::duration<double>(reconnect_for_).count());
      return;
    }
    // A lone Connect or Join, or the reply's announcement, lost, is asked
    // again: the server never repeats them itself.
    if (auto again = session_.poll(now)) send(std::move(again->bytes), again->delivery);
  }
  // What tick() queued, on the wire now rather than at the next poll.
  void flush(Instant now) { handles_.transport->poll(now, false); }

  // Drives with `input` on every tick from now on instead of the pattern.
  void steer(const InputFrame& input) { steered_ = input; }
  // What the client's Disconnect does: it forgets the server and sends
  // nothing more (no message says so), while what comes is still read.
  void fall_silent() { silent_ = true; }
  uint8_t player() const { return report_.player; }
  bool in_arena() const { return report_.joined && report_.ended.empty() && !lost_at_; }

  // True when an Inputs message went.
  bool tick(Instant now) {
    if (!in_arena() || silent_) return false;
    // The server's tick now, from the newest snapshot and the time since.
    const uint32_t estimate =
        newest_tick_ + uint32_t((now - newest_at_) / tick_length) + input_lead_ticks + rtt_ticks();
    if (estimate <= last_input_tick_) return false;  // made for that tick already
    for (uint32_t t = last_input_tick_ + 1; t <= estimate; ++t) {
      InputFrame input = steered_ ? *steered_ : bot_input(seed_, index_, t, fire_);
      if (hold_) input.buttons |= input_button_left;
      recent_.push_front(input);
      if (recent_.size() > inputs_per_message) recent_.pop_back();
    }
    unsent_ticks_ += estimate - last_input_tick_;
    last_input_tick_ = estimate;
    Inputs inputs{newest_sequence_, estimate, {recent_.begin(), recent_.end()}};
    if (!(session_.features() & arena_feature_compact_inputs)) {
      send(encode(ClientPacket(std::move(inputs))), Delivery::unreliable);
      return true;
    }
    // As the client: two ticks a datagram, with the two before them again.
    if (unsent_ticks_ < 2) return false;
    inputs.frames.resize(std::min(inputs.frames.size(), size_t(unsent_ticks_) + 2));
    unsent_ticks_ = 0;
    send(encode(ClientPacket(CompactInputs{std::move(inputs)})), Delivery::unreliable);
    return true;
  }

  BotReport finish() {
    if (auto stats = handles_.transport->connection_stats(server_)) {
      report_.bytes_in = stats->bytes_received;
      report_.bytes_out = stats->bytes_sent;
      report_.datagrams_in = stats->datagrams_received;
      report_.datagrams_out = stats->datagrams_sent;
    }
    report_.stayed = in_arena();
    report_.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    return report_;
  }

 private:
  uint32_t rtt_ticks() const {
    auto stats = handles_.transport->connection_stats(server_);
    if (!stats || !stats->has_rtt) return 0;
    return uint32_t(stats->srtt / 2 / tick_length);
  }

  void send(std::vector<uint8_t> payload, Delivery delivery) {
    handles_.packets.send({server_, std::move(payload), delivery, Ordering::none()});
  }

  void on_event(const TransportEvent& e, Instant now) {
    if (e.kind == TransportEvent::Kind::timeout && in_arena() && reconnect_for_ > Clock::duration::zero() && !silent_) {
      reconnect(now);
      return;
    }
    if (e.kind == TransportEvent::Kind::timeout || e.kind == TransportEvent::Kind::disconnect) {
      if (lost_at_) return;  // a reconnect's Connect unanswered: asked again until the time is up
      session_.leave(LeftReason{LeftReason::Kind::disconnected, std::nullopt, {}});
      if (report_.ended.empty()) report_.ended = e.kind == TransportEvent::Kind::timeout ? "timed out" : "disconnected";
      return;
    }
    if (e.kind != TransportEvent::Kind::packet) return;
    auto decoded = decode_server_message(e.packet.payload);
    if (!decoded) return;
    if (const auto* a = std::get_if<Announce>(&*decoded.message)) {
      if (auto join = session_.on_announce(*a, now)) send(std::move(join->bytes), join->delivery);
    } else if (const auto* s = std::get_if<Snapshot>(&*decoded.message)) {
      on_snapshot(*s, now);
    } else if (const auto* f = std::get_if<Farewell>(&*decoded.message)) {
      session_.on_farewell(*f);
      if (report_.ended.empty()) report_.ended = "farewell: " + f->text;
    }
  }

  // A connection that timed out without a farewell is made again, as the
  // client does: a new Connect and Join, with what the last one knew forgotten.
  // (The client's Join will carry the key GameRules gave, to come back as the
  // same player even once the server let the old one go; the bots take it up
  // when their session's Join can carry it. Until then a server that kept the
  // old connection keeps its player, and one that dropped it makes a new one.)
  void reconnect(Instant now) {
    lost_at_ = now;
    session_.leave(LeftReason{LeftReason::Kind::disconnected, std::nullopt, {}});
    receiver_ = SnapshotReceiver(registry_);
    newest_tick_ = newest_sequence_ = last_input_tick_ = 0;
    recent_.clear();
    session_.start(now);
    send(ArenaSession::connect_bytes(), Delivery::reliable);
  }

  void on_snapshot(const Snapshot& s, Instant now) {
    session_.on_snapshot(now);
    if (lost_at_) {
      if (!session_.joined()) return;  // the old connection's, or before the Join counted
      lost_at_.reset();
      ++report_.rejoins;
    }
    if (!report_.joined) {
      report_.joined = true;
      report_.join_ms = ms(now - started_);
    } else {
      report_.longest_gap_ms = std::max(report_.longest_gap_ms, ms(now - last_snapshot_at_));
    }
    last_snapshot_at_ = now;
    ++report_.snapshots;
    report_.player = s.player;
    if (s.server_tick > newest_tick_) {
      newest_tick_ = s.server_tick;
      newest_at_ = now;
    }
    // The digest says what the server thinks this bot now holds: a decoded
    // state that differs is the two ends parting, whatever the network did.
    auto decoded = receiver_.decode(s.state);
    if (!decoded) {
      ++report_.undecoded;
      return;
    }
    if (state_digest(decoded->state) != s.digest) ++report_.mismatched;
    if (auto newest = receiver_.newest_sequence()) newest_sequence_ = *newest;
  }

  size_t index_;
  uint32_t seed_;
  bool fire_;
  bool hold_ = false;
  bool silent_ = false;
  std::optional<InputFrame> steered_;
  Clock::duration reconnect_for_{};
  std::optional<Instant> lost_at_;  // reconnecting since
  SocketAddress server_;
  TransportHandles handles_;
  BotReport report_;
  ArenaSession session_;
  uint32_t unsent_ticks_ = 0;  // ticks made and not sent yet (compact inputs)
  const ReplicationRegistry& registry_;
  Instant started_{}, last_snapshot_at_{}, newest_at_{};
  uint32_t newest_tick_ = 0, newest_sequence_ = 0, last_input_tick_ = 0;
  std::deque<InputFrame> recent_;
  SnapshotReceiver receiver_;
};

}  // namespace

InputFrame bot_input(uint32_t seed, size_t index, uint32_t tick, bool fire) {
  // A new manoeuvre every 1.5 s (90 ticks), staggered per bot.
  const uint32_t phase = (tick + uint32_t(index) * 37) / 90;
  const uint64_t r = mix((uint64_t(seed) << 40) ^ (uint64_t(index) << 20) ^ phase);
  static constexpr int8_t throttles[] = {127, 127, 64, -64, 0};
  static constexpr int8_t steers[] = {0, 0, 127, -127, 64, -64};
  InputFrame f;
  f.throttle = throttles[r % 5];
  f.steer = steers[(r >> 8) % 6];
  // The aim sweeps a circle around the arena's centre.
  const float a = float(tick) * 0.02f + float(index);
  f.aim_x = 400.0f * std::cos(a);
  f.aim_y = 400.0f * std::sin(a);
  f.buttons = fire && (r >> 16) % 3 == 0 ? input_button_left : 0;
  return f;
}

// Snapshots read as the server writes them: the same modules' declarations, in its order.
void register_arena(ReplicationRegistry& registry) {
  register_tank_replication(registry);
  register_weapons_replication(registry);
  register_combat_replication(registry);
}

std::vector<BotReport> run_bots(const BotOptions& options) {
  ReplicationRegistry registry;
  register_arena(registry);
  std::vector<std::unique_ptr<Bot>> bots;
  const SocketAddress local =
      options.server.is_ipv6() ? SocketAddress::unspecified_v6(0) : SocketAddress::parse("0.0.0.0:0").value();
  for (size_t i = 0; i < options.count; ++i) {
    std::error_code ec;
    auto socket = UdpSocket::bind(local, ec);
    if (!socket) {
      BotReport failed;
      failed.index = i;
      failed.ended = "cannot bind: " + ec.message();
      return {failed};
    }
    bots.push_back(std::make_unique<Bot>(i, options, std::move(socket), registry));
  }
  const Instant start = Clock::now();
  const Instant end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
  for (auto& bot : bots) bot->start(start);
  Instant next_tick = start;
  for (Instant now = start; now < end; now = Clock::now()) {
    for (auto& bot : bots) bot->poll(now);
    if (now >= next_tick) {
      for (auto& bot : bots) bot->tick(now);
      next_tick += tick_length;
    }
    std::this_thread::sleep_for(1ms);
  }
  std::vector<BotReport> reports;
  for (auto& bot : bots) reports.push_back(bot->finish());
  return reports;
}

struct PuppetBot::Impl {
  ReplicationRegistry registry;
  std::unique_ptr<Bot> bot;
  std::thread thread;
  mutable std::mutex mutex;
  // Asked from outside, applied on the bot's thread.
  std::optional<InputFrame> input;
  bool input_new = false, silent = false, frozen = false, stop = false;
  // Told from the bot's thread.
  std::optional<Instant> drive_sent_at;
  State state;
  // The bot's thread's own: a new input to stamp when it first leaves; frozen for good.
  bool stamp_pending = false, halted = false;

  void run() {
    Instant next_tick = Clock::now();
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stop) return;
        if (frozen) {
          state.in_arena = false;
          halted = true;
        } else {
          if (silent) bot->fall_silent();
          if (input_new) {
            bot->steer(*input);
            input_new = false;
            stamp_pending = true;
          }
        }
      }
      if (!halted) step(next_tick);
      std::this_thread::sleep_for(1ms);
    }
  }

  void step(Instant& next_tick) {
    const Instant now = Clock::now();
    bot->poll(now);
    bool sent = false;
    if (now >= next_tick) {
      sent = bot->tick(now);
      next_tick += tick_length;
      if (now - next_tick > 100ms) next_tick = now;  // fell far behind: count again
    }
    std::optional<Instant> left_at;
    if (sent) {
      bot->flush(Clock::now());
      left_at = Clock::now();
    }
    const BotReport r = bot->finish();
    std::lock_guard lock(mutex);
    if (left_at && stamp_pending) {
      drive_sent_at = left_at;
      stamp_pending = false;
    }
    state = {r.joined, bot->in_arena(), r.player, r.snapshots, r.rejoins, r.ended};
  }
};

PuppetBot::PuppetBot(const SocketAddress& server, uint32_t seed, Clock::duration reconnect_for)
    : impl_(std::make_unique<Impl>()) {
  register_arena(impl_->registry);
  const SocketAddress local =
      server.is_ipv6() ? SocketAddress::unspecified_v6(0) : SocketAddress::parse("0.0.0.0:0").value();
  std::error_code ec;
  auto socket = UdpSocket::bind(local, ec);
  if (!socket) {
    impl_->state.ended = "cannot bind: " + ec.message();
    return;
  }
  BotOptions options{server, 1, 0.0, seed, false};
  options.reconnect_for = reconnect_for;
  impl_->bot = std::make_unique<Bot>(0, options, std::move(socket), impl_->registry);
  impl_->bot->steer(InputFrame{});
  impl_->bot->start(Clock::now());
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

PuppetBot::~PuppetBot() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
  }
  if (impl_->thread.joinable()) impl_->thread.join();
}

void PuppetBot::drive(const InputFrame& input) {
  std::lock_guard lock(impl_->mutex);
  impl_->input = input;
  impl_->input_new = true;
  impl_->drive_sent_at.reset();
}

std::optional<Instant> PuppetBot::drive_sent_at() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->drive_sent_at;
}

void PuppetBot::fall_silent() {
  std::lock_guard lock(impl_->mutex);
  impl_->silent = true;
}

void PuppetBot::freeze() {
  std::lock_guard lock(impl_->mutex);
  impl_->frozen = true;
}

PuppetBot::State PuppetBot::state() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state;
}

std::string to_string(const BotReport& r) {
  const std::string joined =
      r.join_ms < 0 ? std::string("never joined") : fmt::format("joined in {:.0f} ms", r.join_ms);
  const std::string end = r.stayed ? std::string("stayed") : r.ended.empty() ? std::string("left") : r.ended;
  // On the wire: with the IPv4 and UDP headers (28 bytes a datagram).
  const auto kbit_s = [&](uint64_t bytes, uint64_t datagrams) {
    return r.seconds > 0 ? double(bytes + 28 * datagrams) * 8.0 / 1000.0 / r.seconds : 0.0;
  };
  return fmt::format(
      "bot {}: player {}, {}, {} snapshots ({} unreadable, {} not as sent), longest gap {:.0f} ms, {} B in, {} B "
      "out ({:.1f} kbit/s down, {:.1f} up on the wire), {}",
      r.index, r.player, joined, r.snapshots, r.undecoded, r.mismatched, r.longest_gap_ms, r.bytes_in, r.bytes_out,
      kbit_s(r.bytes_in, r.datagrams_in), kbit_s(r.bytes_out, r.datagrams_out), end);
}

}  // namespace zk
