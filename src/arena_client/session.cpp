/*
 * Tracks one attempt to join and hands back the bytes to send, leaving the sending and the clock
 * to the caller. What is heard moves phase_ onward, and poll() repeats the request that the
 * current phase is waiting on. start() and leave() rebuild the whole object from its options, so
 * nothing of an old attempt leaks into the next.
 */
#include "arena_client/session.h"

#include "messages/player_name.h"
#include "networking/connect.h"

namespace zk {

namespace {

// Fractions are kept: a quick handshake must not round to 0, which on_snapshot() takes to mean not
// timed.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

std::string to_string(const LeftReason& reason) {
  switch (reason.kind) {
    case LeftReason::Kind::farewell:
      return reason.text.empty() ? std::string("the server said farewell") : "the server said farewell: " + reason.text;
    case LeftReason::Kind::disconnected: return "disconnected";
    case LeftReason::Kind::no_snapshots: return "no snapshots";
    case LeftReason::Kind::connecting_again: return "connecting again";
    case LeftReason::Kind::version_mismatch: return "the server's arena is of another version";
  }
  // Reached only by a value outside the enum, as each kind returns above.
  return "left";
}

// Padded (networking/connect.h): a server sends an address that has not
// echoed its token at most three times what it received from it.
std::vector<uint8_t> ArenaSession::connect_bytes() { return encode_padded_connect(); }

// Depends on the token and features that on_announce() stored. The layout, the name and the resume
// key go in only if their feature was taken up.
std::vector<uint8_t> ArenaSession::join_bytes() const {
  const uint64_t layout = features_ & arena_feature_layout ? options_.layout : 0;
  Join join{token_, arena_protocol_version, features_, layout};
  if (features_ & arena_feature_game) {
    join.resume = options_.resume;
    join.name = clean_player_name(options_.name);
  }
  return encode(ClientPacket(std::move(join)));
}

void ArenaSession::start(Instant now) {
  *this = ArenaSession(options_);
  phase_ = SessionPhase::connecting;
  // Counts as the first send, so poll() waits a full retry_interval before repeating it.
  connect_sent_ = now;
}

void ArenaSession::on_connect_ack(Instant now) {
  // Only the first ack counts: a later one would move acked_at_ and stretch announce_wait. The
  // time runs from the latest Connect: sent at 0 and again at 250 ms, an ack at 300 gives 50.
  if (acked_) return;
  acked_ = true;
  acked_at_ = now;
  handshake_ms_ = ms(now - connect_sent_);
}

std::optional<ArenaSession::Outgoing> ArenaSession::on_announce(const Announce& announce, Instant now) {
  if (phase_ == SessionPhase::joined || phase_ == SessionPhase::left) return std::nullopt;
  const uint32_t needed = options_.needed | arena_feature_snapshots;
  // Another version's announcement is not ours to read: as if none came.
  if (announce.version != arena_protocol_version || (announce.features & needed) != needed) return std::nullopt;
  // A repeat with the same token brings no second Join, since poll() repeats that on its timer; a
  // new token needs one, because the Join carries it.
  const bool fresh = phase_ != SessionPhase::announced || announce.token != token_;
  token_ = announce.token;
  phase_ = SessionPhase::announced;
  // With 0111 announced, 0010 wanted and no layout set, 0010 is taken up.
  features_ = announce.features & (options_.taken_up | (options_.layout ? arena_feature_layout : 0));
  if (!fresh) return std::nullopt;
  join_sent_ = now;
  return Outgoing{join_bytes(), Delivery::reliable};
}

bool ArenaSession::on_snapshot(Instant now) {
  // Only an announced session can join, so this is true once per attempt and early snapshots are
  // ignored.
  if (phase_ != SessionPhase::announced) return false;
  phase_ = SessionPhase::joined;
  joined_at_ = now;
  // No ConnectAck timed (lost, and never resent): the Join's answer is.
  if (handshake_ms_ == 0.0) handshake_ms_ = ms(now - join_sent_);
  return true;
}

void ArenaSession::on_farewell(const Farewell& farewell) {
  leave(LeftReason{LeftReason::Kind::farewell, farewell.reason, farewell.text});
}

void ArenaSession::leave(LeftReason reason) {
  // The first reason stands; later ones are dropped.
  if (phase_ == SessionPhase::left) return;
  *this = ArenaSession(options_);
  phase_ = SessionPhase::left;
  left_ = std::move(reason);
}

std::optional<ArenaSession::Outgoing> ArenaSession::poll(Instant now, bool reaching) {
  // With 250 ms, a Connect sent at 1000 is repeated at 1250, not at 1249. Repeats go unreliable,
  // as the next one makes up for a loss.
  if (phase_ == SessionPhase::connecting && reaching && now - connect_sent_ >= options_.retry_interval) {
    // A server that answered but never announced gets a few more, then none.
    if (acked_ && options_.announce_wait && now - acked_at_ >= *options_.announce_wait) return std::nullopt;
    connect_sent_ = now;
    return Outgoing{connect_bytes(), Delivery::unreliable};
  }
  if (phase_ == SessionPhase::announced && now - join_sent_ >= options_.retry_interval) {
    join_sent_ = now;
    return Outgoing{join_bytes(), Delivery::unreliable};
  }
  return std::nullopt;
}

}  // namespace zk
