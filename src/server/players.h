// Who the server talks to: every address that sent Connect, and of those, the
// players who joined the arena.
//
// An address that has not echoed its token is `pending`: one fixed-size entry,
// at most `max_pending` of them (the oldest goes first), so strangers cannot make
// the server keep more. A join that echoes the token from the same address makes
// it a player, with a number from 1 to `arena_capacity` and a tank.
#pragma once

#include "engine/entity.h"
#include "messages/messages.h"
#include "replication/snapshot_codec.h"
#include "transport/address.h"
#include "transport/settings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zk {

inline constexpr size_t arena_capacity = 64;
inline constexpr size_t max_pending = 1024;

// The inputs a player sent, by the tick they were made for.
class InputBuffer {
 public:
  // Keeps the frames for ticks after the last applied one and at most
  // `window` ticks ahead of `now_tick`.
  void store(const Inputs& inputs, uint32_t now_tick);
  // The input for `tick`: its own frame when it came in time, else the newest
  // frame received for an earlier tick (the player's latest intent), else the
  // one applied last, for at most `max_held_ticks` ticks: inputs that stopped
  // coming (a crash, a cable) must not drive the tank on for ever, so after
  // that it stops and its buttons are let go, its aim kept. Frames at or
  // before the result are spent.
  struct Applied {
    InputFrame frame;
    uint32_t tick = 0;  // the tick the frame was made for (0: none yet)
    bool on_time = false;
  };
  Applied take(uint32_t tick);
  uint32_t last_applied_tick() const { return last_.tick; }

  // Of the ticks taken since the first frame came, how many there were, and
  // how many of them had no frame of their own in time (lost or late).
  uint32_t applied() const { return applied_; }
  uint32_t missing() const { return missing_; }
  // A new connection of the same player: its frames start again (its ticks
  // may be behind the old ones), the counts go on.
  void restart();

  static constexpr uint32_t window = 64;
  // 100 ms at 60 ticks a second: the 6th tick without a new frame stops the tank.
  static constexpr uint32_t max_held_ticks = 5;

 private:
  struct Slot {
    uint32_t tick = 0;
    InputFrame frame;
  };
  std::array<Slot, window> slots_{};
  Applied last_;
  uint32_t held_ = 0;  // ticks in a row that took no new frame
  bool any_ = false;   // a frame ever stored
  uint32_t applied_ = 0, missing_ = 0;
};

// A player's round trip as the server sees it: from sending a snapshot to the
// first Inputs that acknowledge it.
class PingMeter {
 public:
  void sent(uint32_t sequence, Instant at);
  void acked(uint32_t sequence, Instant at);
  uint16_t ping_ms() const;

 private:
  struct Sent {
    uint32_t sequence = 0;
    Instant at{};
  };
  std::array<Sent, 32> sent_{};  // a second of snapshots
  uint32_t measured_ = 0;        // the newest sequence measured
  double smoothed_ms_ = -1.0;    // -1: no measure yet
};

struct Player {
  uint8_t number = 0;
  std::string name;  // clean and unique among the players (messages/player_name.h)
  // The key a player who lost its connection comes back with
  // (GameRules::resume): the token it first joined with.
  uint64_t resume_key = 0;
  uint16_t kills = 0, deaths = 0;
  uint32_t tank_net_id = 0;
  Entity tank, turret;
  std::vector<Entity> guns;
  InputBuffer inputs;
  uint8_t buttons = 0;  // held at the last applied tick, for the "went down" edge
  uint32_t acked_snapshot = 0;
  uint32_t features = 0;                      // offered and asked for in its join
  std::unique_ptr<SnapshotSender> snapshots;  // what this player holds, snapshot by snapshot
  uint32_t quiet_snapshots = 0;               // empty ones in a row, of which every fourth is sent
  PingMeter ping;
  bool bot = false;  // a server-side player: no address, never sent anything
};

// A joined player whose connection timed out: kept, tank and all, for a while,
// for its client to come back with its resume key.
struct LostPlayer {
  Player player;
  SocketAddress address;  // the last one it had, for the server's lines
  uint32_t until_tick = 0;
};

struct Peer {
  uint64_t token = 0;
  uint64_t order = 0;  // when it connected, for evicting the oldest pending peer
  std::optional<Player> player;
  // A Connect came after it joined: its client may have started over.
  bool reconnected = false;
};

class Players {
 public:
  // A Connect: the peer's entry, made with its token when it is new.
  Peer& connect(const SocketAddress& from);
  Peer* find(const SocketAddress& from);
  // Removes the peer; returns its player, if it had joined.
  std::optional<Player> forget(const SocketAddress& from);

  // Lowest free player number, or nothing when the arena is full.
  std::optional<uint8_t> free_number() const;
  // The player of that number, if any: joined, lost and kept, or a bot.
  Player* by_number(uint8_t number);
  // Every player: joined, lost and kept, and bots (the game's rules go through
  // here, so that players without an address of their own count alike).
  template <typename F>
  void for_each_player(F&& f) {
    for (auto& [address, peer] : peers_)
      if (peer.player) f(*peer.player);
    for (LostPlayer& l : lost_) f(l.player);
    for (Player& b : bots_) f(b);
  }
  template <typename F>
  void for_each_player(F&& f) const {
    for (const auto& [address, peer] : peers_)
      if (peer.player) f(*peer.player);
    for (const LostPlayer& l : lost_) f(l.player);
    for (const Player& b : bots_) f(b);
  }
  // Joined players with an address (those the server sends to).
  size_t joined() const { return joined_; }
  size_t pending() const { return peers_.size() - joined_; }
  // Every player, as the capacity counts them.
  size_t count() const { return joined_ + lost_.size() + bots_.size(); }
  void mark_joined() { ++joined_; }

  // A server-side player.
  Player& add_bot(Player bot);
  std::vector<Player>& bots() { return bots_; }
  const std::vector<Player>& bots() const { return bots_; }
  // A joined player whose connection was lost, kept until `until_tick`.
  void keep_lost(Player player, const SocketAddress& address, uint32_t until_tick);
  const std::vector<LostPlayer>& lost() const { return lost_; }
  // The lost players whose time ran out by `tick`, no longer kept.
  std::vector<LostPlayer> expire_lost(uint32_t tick);
  // The player whose resume key is `key` (never 0), taken out of where it was:
  // kept after a lost connection, or still joined at an address (`was_at`
  // then names it; that peer is forgotten).
  struct Claimed {
    Player player;
    bool was_lost = false;
    SocketAddress was_at;
  };
  std::optional<Claimed> claim(uint64_t key);

  std::unordered_map<SocketAddress, Peer>& peers() { return peers_; }
  const std::unordered_map<SocketAddress, Peer>& peers() const { return peers_; }

 private:
  std::unordered_map<SocketAddress, Peer> peers_;
  std::vector<LostPlayer> lost_;
  std::vector<Player> bots_;
  size_t joined_ = 0;
  uint64_t next_order_ = 0;
};

// 64 bits from the system's strong random source.
uint64_t random_token();

}  // namespace zk
