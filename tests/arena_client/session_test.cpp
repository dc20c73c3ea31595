// The way into the arena and out, as the client and the bots both take it.
#include "arena_client/session.h"
#include "networking/connect.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

using namespace std::chrono_literals;

// The token, 9, is what the Joins below must send back. Neither the layout check nor the game is
// offered here, so a case that wants one builds its own announcement.
const Announce ours{arena_protocol_version, arena_feature_snapshots | arena_feature_inputs | arena_feature_controls, 9};

// A missing `needed` feature keeps the session from joining at all, while a `taken_up` one is
// asked for in the Join when the server offers it. That is why the Joins below name the controls
// but not snapshots or inputs.
ArenaSession client_session() {
  ArenaSession::Options o;
  o.needed = arena_feature_snapshots | arena_feature_inputs;
  o.taken_up = arena_feature_controls;
  // Bounds how long an acknowledged session goes on asking for an announcement; the retry table
  // below tries both sides of this second.
  o.announce_wait = 1s;
  return ArenaSession(o);
}

TEST(ArenaSession, GoesFromConnectingThroughTheAnnouncementToJoinedOnTheFirstSnapshot) {
  ArenaSession s = client_session();
  // The session is handed the time with each call, so the test moves the clock by adding to t0 and
  // never sleeps.
  const Instant t0{};
  EXPECT_EQ(s.phase(), SessionPhase::idle);
  s.start(t0);
  EXPECT_EQ(s.phase(), SessionPhase::connecting);
  s.on_connect_ack(t0 + 40ms);
  // From start at t0 to the ack at t0 + 40 ms.
  EXPECT_DOUBLE_EQ(s.handshake_ms(), 40.0);
  const auto join = s.on_announce(ours, t0 + 41ms);
  ASSERT_TRUE(join);
  EXPECT_EQ(join->delivery, Delivery::reliable);
  EXPECT_EQ(join->bytes, encode(ClientPacket(Join{9, arena_protocol_version, arena_feature_controls})))
      << "the features taken up, and only those";
  EXPECT_EQ(s.phase(), SessionPhase::announced);
  EXPECT_FALSE(s.on_announce(ours, t0 + 50ms)) << "the same announcement again needs no new Join";
  EXPECT_TRUE(s.on_snapshot(t0 + 90ms));
  EXPECT_TRUE(s.joined());
  EXPECT_FALSE(s.on_snapshot(t0 + 100ms)) << "only the first joins";
  // The token is 10 where the first was 9, so the rule for a repeated announcement cannot be what
  // refuses it; being joined is.
  EXPECT_FALSE(s.on_announce(Announce{arena_protocol_version, ours.features, 10}, t0 + 110ms))
      << "joined, a new token asks nothing";
}

TEST(ArenaSession, AFarewellKeepsItsReasonAndEndsAllAsking) {
  // Each phase is reached by the real calls: connecting by start alone, announced by the
  // announcement too, joined by a snapshot after that.
  for (const SessionPhase before : {SessionPhase::connecting, SessionPhase::announced, SessionPhase::joined}) {
    SCOPED_TRACE(int(before));
    ArenaSession s = client_session();
    const Instant t0{};
    s.start(t0);
    if (before != SessionPhase::connecting) {
      ASSERT_TRUE(s.on_announce(ours, t0));
    }
    if (before == SessionPhase::joined) {
      ASSERT_TRUE(s.on_snapshot(t0));
    }
    ASSERT_EQ(s.phase(), before);
    s.on_farewell(Farewell{Farewell::Reason::arena_full, "The arena is full."});
    EXPECT_EQ(s.phase(), SessionPhase::left);
    ASSERT_TRUE(s.left());
    EXPECT_EQ(s.left()->kind, LeftReason::Kind::farewell);
    EXPECT_EQ(s.left()->farewell, Farewell::Reason::arena_full);
    EXPECT_EQ(s.left()->text, "The arena is full.");
    EXPECT_EQ(to_string(*s.left()), "the server said farewell: The arena is full.");
    // Ten seconds is far past the 250 ms after which a live session would ask again, so the
    // silence comes from having left and not from asking too early.
    EXPECT_FALSE(s.poll(t0 + 10s)) << "no Connect or Join asked again";
    EXPECT_FALSE(s.on_announce(ours, t0 + 10s));
    EXPECT_FALSE(s.on_snapshot(t0 + 10s));
    s.start(t0 + 11s);
    EXPECT_EQ(s.phase(), SessionPhase::connecting) << "a new attempt starts over";
    EXPECT_FALSE(s.left());
  }
}

// What is asked again, and when: a table of (phase reached, acked, time since, what goes).
struct RetryCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  bool announced;
  bool acked;
  // Counted from t0, where the start, the ack and the announcement all happen, so one number
  // measures both the retry interval and the announcement wait.
  Clock::duration since;
  // Empty when poll must stay silent.
  std::optional<ClientPacket> asked;
};

class ArenaSessionRetries : public testing::TestWithParam<RetryCase> {};

TEST_P(ArenaSessionRetries, AskAgainOnlyWhatIsMissingAndOnlyAfterTheInterval) {
  const RetryCase& c = GetParam();
  ArenaSession s = client_session();
  const Instant t0{};
  s.start(t0);
  if (c.acked) s.on_connect_ack(t0);
  if (c.announced) {
    ASSERT_TRUE(s.on_announce(ours, t0));
  }
  const auto out = s.poll(t0 + c.since);
  ASSERT_EQ(out.has_value(), c.asked.has_value());
  if (!out) return;
  // Unlike the first Join, which goes reliably: a repeat that gets lost is made good by the next
  // poll that is due.
  EXPECT_EQ(out->delivery, Delivery::unreliable);
  // A Connect goes padded (networking/connect.h); it says Connect all the same.
  const auto said = decode_client_packet(out->bytes);
  ASSERT_TRUE(said);
  EXPECT_EQ(*said.message, *c.asked);
  // The padding makes a Connect's bytes differ from the plain encoding, so it is compared with the
  // padded form; a Join has no padding and must match exactly.
  EXPECT_EQ(out->bytes, std::holds_alternative<ClientMessage>(*c.asked) ? encode_padded_connect() : encode(*c.asked));
}

const ClientPacket join9{Join{9, arena_protocol_version, arena_feature_controls}};

// Both limits are inclusive: nothing goes at 200 ms but a packet does at 250 ms, and with an ack
// Connect still goes at 900 ms but not at 1 s. The last row, at 5 s, shows that the wait ends the
// asking for an announcement and not the repeating of a Join.
INSTANTIATE_TEST_SUITE_P(Table, ArenaSessionRetries,
                         testing::Values(RetryCase{"connect_too_soon", false, false, 200ms, std::nullopt},
                                         RetryCase{"connect_again", false, false, 250ms,
                                                   ClientPacket(ClientMessage::Connect)},
                                         RetryCase{"connect_again_within_the_wait", false, true, 900ms,
                                                   ClientPacket(ClientMessage::Connect)},
                                         RetryCase{"no_announcement_after_the_wait", false, true, 1s, std::nullopt},
                                         RetryCase{"join_too_soon", true, true, 200ms, std::nullopt},
                                         RetryCase{"join_again", true, true, 250ms, join9},
                                         RetryCase{"join_again_long_after", true, true, 5s, join9}),
                         [](const testing::TestParamInfo<RetryCase>& p) { return std::string(p.param.name); });

// Announcements this end cannot take up are as if none came: the session
// stays connecting, and asks for one again.
TEST(ArenaSession, AnAnnouncementOfAnotherVersionOrWithoutTheNeededFeaturesIsNotJoined) {
  // One fault each: the version is one too high with the features complete, then inputs are
  // missing, then snapshots.
  for (const Announce& a : {Announce{uint16_t(arena_protocol_version + 1), ours.features, 9},
                            Announce{arena_protocol_version, arena_feature_snapshots, 9},
                            Announce{arena_protocol_version, arena_feature_inputs | arena_feature_controls, 9}}) {
    ArenaSession s = client_session();
    s.start(Instant{});
    EXPECT_FALSE(s.on_announce(a, Instant{}));
    EXPECT_EQ(s.phase(), SessionPhase::connecting);
    EXPECT_FALSE(s.on_snapshot(Instant{})) << "a snapshot before any announcement joins nothing";
  }
}

TEST(ArenaSession, WithoutAConnectAckTheJoinsAnswerTimesTheHandshake) {
  ArenaSession s = client_session();
  const Instant t0{};
  s.start(t0);
  ASSERT_TRUE(s.on_announce(ours, t0 + 10ms));
  ASSERT_TRUE(s.on_snapshot(t0 + 70ms));
  // From the Join at 10 ms to the snapshot at 70 ms; the 10 ms spent waiting for the announcement
  // are not counted.
  EXPECT_DOUBLE_EQ(s.handshake_ms(), 60.0);
}

TEST(ArenaSession, ABotAsksForAnAnnouncementUntilOneComes) {
  // The default options need no more than snapshots, take up nothing and set no wait, so the bare
  // announcement below is enough to join.
  ArenaSession s{ArenaSession::Options{}};
  const Instant t0{};
  s.start(t0);
  s.on_connect_ack(t0);
  EXPECT_TRUE(s.poll(t0 + 30s)) << "no wait set: Connect goes on";
  ASSERT_TRUE(s.on_announce(Announce{arena_protocol_version, arena_feature_snapshots, 3}, t0 + 31s));
  EXPECT_EQ(s.join_bytes(), encode(ClientPacket(Join{3, arena_protocol_version, 0}))) << "a join that takes up none";
}

// The layout check is taken up only when both ends have it: the Join then
// carries this end's layout; otherwise it is the Join a server before it reads.
TEST(ArenaSession, TakesUpTheLayoutCheckOnlyWhenOfferedAndKnown) {
  struct Case {
    const char* what;
    bool offered;
    // This end's own layout; 0 means it is not known, and the check is then left out even when
    // offered.
    uint64_t layout;
    Join join;
  } cases[] = {
      {"offered and known", true, 0xabc,
       Join{9, arena_protocol_version, arena_feature_controls | arena_feature_layout, 0xabc}},
      {"not offered", false, 0xabc, Join{9, arena_protocol_version, arena_feature_controls, 0}},
      {"offered, not known", true, 0, Join{9, arena_protocol_version, arena_feature_controls, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArenaSession s = client_session();
    // Set before the announcement, since on_announce already returns the finished Join.
    s.set_layout(c.layout);
    const Instant t0{};
    s.start(t0);
    Announce a = ours;
    if (c.offered) {
      a.features |= arena_feature_layout;
      // Differs from 0xabc on purpose: the Join must still go out, carrying this end's value and
      // not this one.
      a.layout = 0xdef;  // the server's, whatever it is: the server judges
    }
    const auto join = s.on_announce(a, t0);
    ASSERT_TRUE(join);
    EXPECT_EQ(join->bytes, encode(ClientPacket(c.join)));
    EXPECT_EQ(s.poll(t0 + 1s)->bytes, encode(ClientPacket(c.join))) << "the repeat is the same Join";
  }
}

// The game taken up: the Join carries the name, cleaned (a hostile one goes as
// none, for the server to name), and the key to come back with; the Join to a
// server that does not offer the game is the bytes it always read.
TEST(ArenaSession, TheJoinCarriesTheNameCleanAndTheKeyOnlyWhenTheGameIsTakenUp) {
  // `offered` is what the server announces, `typed` the name before cleaning, and `want` the whole
  // Join, with the layout, the key and the name as its last three fields.
  struct Case {
    const char* name;
    uint32_t offered;
    std::string typed;
    uint64_t resume;
    Join want;
  };
  const uint32_t base = arena_feature_snapshots | arena_feature_inputs | arena_feature_controls;
  // The features a Join names when the game is taken up: those both offered and wanted, without
  // the merely needed ones.
  const uint32_t game = arena_feature_controls | arena_feature_game;
  // A name that fails the cleaning costs the player the name and not the join: the Join goes out
  // with an empty one. An empty name does not hold back the key either, as the row with key 5
  // shows. In the last row both a name and a key are set, yet neither is sent.
  const Case cases[] = {
      {"a name and a key", base | arena_feature_game, "  Ann ", 77,
       Join{9, arena_protocol_version, game, 0, 77, "Ann"}},
      {"a new player", base | arena_feature_game, "Ann", 0, Join{9, arena_protocol_version, game, 0, 0, "Ann"}},
      {"no name", base | arena_feature_game, "", 5, Join{9, arena_protocol_version, game, 0, 5, ""}},
      {"control bytes", base | arena_feature_game, "\x1b[31mX", 0, Join{9, arena_protocol_version, game, 0, 0, ""}},
      {"a bidirectional override", base | arena_feature_game, "a\u202Eb", 0,
       Join{9, arena_protocol_version, game, 0, 0, ""}},
      {"4 KB", base | arena_feature_game, std::string(4096, 'x'), 0, Join{9, arena_protocol_version, game, 0, 0, ""}},
      {"invalid UTF-8", base | arena_feature_game, "\xff\xfe", 0, Join{9, arena_protocol_version, game, 0, 0, ""}},
      {"a server without the game", base, "Ann", 77, Join{9, arena_protocol_version, arena_feature_controls}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArenaSession::Options o;
    o.needed = arena_feature_snapshots | arena_feature_inputs;
    // The game is wanted in every row, so in the last one it is the server's offer alone that
    // keeps it out of the Join.
    o.taken_up = arena_feature_controls | arena_feature_game;
    ArenaSession s(o);
    // The name and the key are set before start and must outlast it, since the Join that carries
    // them is made later.
    s.set_name(c.typed);
    s.set_resume(c.resume);
    s.start(Instant{});
    const auto join = s.on_announce(Announce{arena_protocol_version, c.offered, 9}, Instant{});
    ASSERT_TRUE(join);
    EXPECT_EQ(join->bytes, encode(ClientPacket(c.want)));
    // Asked again, the same.
    const auto again = s.poll(Instant{} + 1s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, join->bytes);
  }
}

}  // namespace
}  // namespace zk
