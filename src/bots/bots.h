// Headless players for load and network tests: each bot is a real connection
// from its own UDP socket that connects, joins the arena when the server
// announces it, and drives, aims and fires by a seeded pattern.
//
//   BotOptions o{server, 16, 20.0, 7};
//   std::vector<BotReport> reports = run_bots(o);   // blocks for o.seconds
//
// All bots run on the calling thread: one poll of every transport a
// millisecond, one input per bot per tick (60 a second).
#pragma once

#include "messages/messages.h"
#include "transport/address.h"
#include "transport/settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zk {

struct BotOptions {
  SocketAddress server;
  size_t count = 1;
  double seconds = 10.0;
  uint32_t seed = 1;
  bool fire = true;           // false: they drive and aim, and never pull the trigger
  bool hold_trigger = false;  // the left button down on every tick, not a third of the time
  // A connection that times out without a farewell is made again for this
  // long, as the client does (zero: the bot stays out, as a load test wants).
  Clock::duration reconnect_for{};
};

struct BotReport {
  size_t index = 0;
  uint64_t snapshots = 0;
  double longest_gap_ms = 0;             // between two snapshots, after the first
  double join_ms = -1;                   // from Connect to the first snapshot; -1: never joined
  uint64_t bytes_in = 0, bytes_out = 0;  // the transport's datagrams, its headers counted
  uint64_t datagrams_in = 0, datagrams_out = 0;
  double seconds = 0.0;     // from the start to the report
  uint64_t undecoded = 0;   // snapshot bodies the bot could not read (baseline gone, malformed)
  uint64_t mismatched = 0;  // decoded states whose digest differs from the server's
  uint8_t player = 0;
  uint32_t rejoins = 0;  // times it came back after a timeout
  bool joined = false;
  bool stayed = false;  // joined, and still in the arena at the end
  std::string ended;    // why it left, when it did
};

std::vector<BotReport> run_bots(const BotOptions& options);

// One line per bot, e.g. "bot 3: player 4, joined in 12 ms, 600 snapshots, longest gap 40 ms, 18000 B in, 9000 B out,
// stayed".
std::string to_string(const BotReport& report);

// One bot on a thread of its own, driven from outside, for figures that need a
// player whose every move is known: it connects at once, stands still until
// told to drive, and leaves as a player can (falls silent as the client's
// Disconnect does, or is frozen as a crashed process is: nothing read, nothing
// sent). The destructor stops the thread without a word to the server.
//
//   PuppetBot a(relay_address);
//   a.drive({.throttle = 127});            // from its next tick on
//   auto sent = a.drive_sent_at();         // when the first Inputs with it left
//   a.fall_silent();                       // or a.freeze()
class PuppetBot {
 public:
  struct State {
    bool joined = false;    // ever
    bool in_arena = false;  // joined and not left
    uint8_t player = 0;
    uint64_t snapshots = 0;
    uint32_t rejoins = 0;
    std::string ended;  // why it left, when it did
  };
  // With `reconnect_for` (BotOptions::reconnect_for), a timeout is not the end.
  explicit PuppetBot(const SocketAddress& server, uint32_t seed = 1, Clock::duration reconnect_for = {});
  ~PuppetBot();
  PuppetBot(const PuppetBot&) = delete;
  PuppetBot& operator=(const PuppetBot&) = delete;

  void drive(const InputFrame& input);
  // When the first Inputs message made after the last drive() left the bot.
  std::optional<Instant> drive_sent_at() const;
  void fall_silent();
  void freeze();
  State state() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The seeded driving pattern: the input of bot `index` at tick `tick`.
InputFrame bot_input(uint32_t seed, size_t index, uint32_t tick, bool fire = true);

}  // namespace zk
