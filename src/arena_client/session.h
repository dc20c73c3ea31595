// ArenaSession: one player's way into the shared arena and out of it, as a
// state machine of its own, no world and no socket: the joined client and the
// bots both drive it with what they hear and send what it gives them.
//
//   idle -> connecting -> announced -> joined -> left (why)
//
//   connecting  the Connect went (the caller sends the first); asked again
//               while no announcement came, for `announce_wait` after the
//               ConnectAck (or for ever, when that is unset)
//   announced   the server speaks the arena: a Join, asked again until the
//               first snapshot shows it counted
//   joined      snapshots come
//   left        a farewell (its reason kept), a lost connection, no snapshots,
//               or a server this end cannot join (the version): nothing more
//               is asked until the next start
//
// A server that never announces leaves the session connecting, then quiet.
//
//   ArenaSession session({.needed = ..., .taken_up = arena_feature_controls});
//   session.start(now);                          // and send Connect
//   if (auto out = session.on_announce(a, now)) send(out->bytes, out->delivery);
//   if (session.on_snapshot(now)) ...            // the first: joined now
//   for (auto& out : session.poll(now)) send(...);
#pragma once

#include "messages/messages.h"
#include "transport/packet.h"
#include "transport/settings.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zk {

enum class SessionPhase : uint8_t { idle, connecting, announced, joined, left };

struct LeftReason {
  enum class Kind : uint8_t {
    farewell,          // the server said so: `farewell` and `text` are its words
    disconnected,      // the connection ended
    no_snapshots,      // none for too long
    connecting_again,  // the player asked for a new connection
    version_mismatch,  // the server's arena is not one this end can read
  };
  Kind kind = Kind::disconnected;
  std::optional<Farewell::Reason> farewell;
  std::string text;
};
std::string to_string(const LeftReason& reason);

class ArenaSession {
 public:
  struct Options {
    // Features an announcement must have, with snapshots; those of it taken up in the Join.
    uint32_t needed = arena_feature_snapshots;
    uint32_t taken_up = 0;
    // How this end reads snapshots (ReplicationRegistry::fingerprint()): with
    // it, an announcement's layout bit is taken up and the Join carries it, so
    // that a server built otherwise says so instead of sending what cannot be read.
    uint64_t layout = 0;
    // A lost Connect, Join or announcement is asked again this often: the
    // transport resends a reliable message only when a later one's
    // acknowledgement shows it lost, so the last of a burst, lost, would never come.
    Clock::duration retry_interval = std::chrono::milliseconds(250);
    // After the ConnectAck, how long an announcement that may have been lost is
    // asked for (unset: until one comes).
    std::optional<Clock::duration> announce_wait;
    // With arena_feature_game taken up, the Join carries these: the name the
    // player chose (cleaned here, as the server will, so that nothing longer
    // or stranger than a name leaves), and the key of GameRules::resume from
    // an earlier join to the same server (0: a new player).
    std::string name;
    uint64_t resume = 0;
  };
  struct Outgoing {
    std::vector<uint8_t> bytes;
    Delivery delivery = Delivery::unreliable;
  };

  explicit ArenaSession(Options options) : options_(options) {}
  // The layout is known once every plugin registered its fields.
  void set_layout(uint64_t layout) { options_.layout = layout; }
  // For the next Join: a name and a key to come back with change between connects.
  void set_name(std::string name) { options_.name = std::move(name); }
  void set_resume(uint64_t resume) { options_.resume = resume; }
  const Options& options() const { return options_; }

  // A new attempt: the caller has just sent its Connect. Whatever the last
  // attempt was, it is over.
  void start(Instant now);
  void on_connect_ack(Instant now);
  // The Join to send, when the announcement is a fresh one this end can take up.
  std::optional<Outgoing> on_announce(const Announce& announce, Instant now);
  // True for the snapshot that joins (the first after the announcement).
  bool on_snapshot(Instant now);
  void on_farewell(const Farewell& farewell);
  // Ends the session (a no-op once left): the caller saw the connection go, or too long a silence.
  void leave(LeftReason reason);
  // What to ask again now; a Connect only while the server is `reaching`
  // (the connection has an address to send to).
  std::optional<Outgoing> poll(Instant now, bool reaching = true);

  SessionPhase phase() const { return phase_; }
  bool joined() const { return phase_ == SessionPhase::joined; }
  const std::optional<LeftReason>& left() const { return left_; }
  uint64_t token() const { return token_; }
  // Those of the announcement taken up in the Join.
  uint32_t features() const { return features_; }
  // The last Connect to the ConnectAck, or else the Join to its first snapshot (0: neither yet).
  double handshake_ms() const { return handshake_ms_; }
  Instant joined_at() const { return joined_at_; }

  // The messages, in one place each.
  static std::vector<uint8_t> connect_bytes();
  std::vector<uint8_t> join_bytes() const;

 private:
  Options options_;
  SessionPhase phase_ = SessionPhase::idle;
  std::optional<LeftReason> left_;
  Instant connect_sent_{}, acked_at_{}, join_sent_{}, joined_at_{};
  bool acked_ = false;
  double handshake_ms_ = 0.0;
  uint64_t token_ = 0;
  uint32_t features_ = 0;
};

}  // namespace zk
