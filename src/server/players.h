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
  // one applied last. Frames at or before the result are spent.
  struct Applied {
    InputFrame frame;
    uint32_t tick = 0;  // the tick the frame was made for (0: none yet)
    bool on_time = false;
  };
  Applied take(uint32_t tick);
  uint32_t last_applied_tick() const { return last_.tick; }

  static constexpr uint32_t window = 64;

 private:
  struct Slot {
    uint32_t tick = 0;
    InputFrame frame;
  };
  std::array<Slot, window> slots_{};
  Applied last_;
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
};

struct Peer {
  uint64_t token = 0;
  uint64_t order = 0;  // when it connected, for evicting the oldest pending peer
  std::optional<Player> player;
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
  // The joined player of that number, if any.
  Player* by_number(uint8_t number);
  // Every joined player (the game's rules go through here, so that players
  // without an address of their own count alike).
  template <typename F>
  void for_each_player(F&& f) {
    for (auto& [address, peer] : peers_)
      if (peer.player) f(*peer.player);
  }
  size_t joined() const { return joined_; }
  size_t pending() const { return peers_.size() - joined_; }
  void mark_joined() { ++joined_; }

  std::unordered_map<SocketAddress, Peer>& peers() { return peers_; }
  const std::unordered_map<SocketAddress, Peer>& peers() const { return peers_; }

 private:
  std::unordered_map<SocketAddress, Peer> peers_;
  size_t joined_ = 0;
  uint64_t next_order_ = 0;
};

// 64 bits from the system's strong random source.
uint64_t random_token();

}  // namespace zk
