#include "messages/messages.h"
#include "base/escape.h"
#include "messages/player_name.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/net/transport_harness.h"

namespace zk {
namespace {
using test::hex;

TEST(MessagesTest, ClientMessagesEncodeToTheirTagBytes) {
  struct Case {
    ClientMessage message;
    const char* bytes;
    const char* text;
  } cases[] = {{ClientMessage::Connect, "00 00 00 00", "Connect"},
               {ClientMessage::Heartbeat, "01 00 00 00", "Heartbeat"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode(c.message), hex(c.bytes));
    EXPECT_EQ(to_string(c.message), c.text);
    auto back = decode_client_message(hex(c.bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back.message, c.message);
  }
}

TEST(MessagesTest, ServerMessagesRoundTripWithDebugText) {
  struct Case {
    ServerMessage message;
    const char* bytes;
    const char* text;
  } cases[] = {{ConnectAck{}, "00 00 00 00", "ConnectAck"},
               {SpawnEntity{EntityKind::Tank}, "01 00 00 00 00 00 00 00", "SpawnEntity(Tank)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode(c.message), hex(c.bytes));
    EXPECT_EQ(fmt::format("{}", c.message), c.text);
    auto back = decode_server_message(hex(c.bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back.message, c.message);
  }
}

TEST(MessagesTest, ServerMessageDecodeOutcomes) {
  struct Case {
    const char* bytes;
    const char* outcome;  // the message's text, or the error's
  } cases[] = {
      {"", "unexpected end of input"},
      {"00 00 00", "unexpected end of input"},
      {"01 00 00 00", "unexpected end of input"},  // SpawnEntity without its field
      {"01 00 00 00 00 00", "unexpected end of input"},
      {"00 00 00 00 ff ff", "ConnectAck"},  // trailing bytes ignored
      {"01 00 00 00 00 00 00 00 07", "SpawnEntity(Tank)"},
      {"09 00 00 00", "invalid value: integer `9`, expected variant index 0 <= i < 9"},
      {"01 00 00 00 01 00 00 00", "invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {"00 00 00 01", "invalid value: integer `16777216`, expected variant index 0 <= i < 9"},  // big-endian tag
      {"ff ff ff ff", "invalid value: integer `4294967295`, expected variant index 0 <= i < 9"},
      {"02 00 00 00 01 00 03 00 00 00 01 02 03 04 05 06 07", "unexpected end of input"},  // token one byte short
      {"03 00 00 00 07 00 00 00 09 00 00 00 01 00 00 00 00 00 00 00 00 05 00 aa bb",
       "unexpected end of input"},  // state short of its count
      {"04 00 00 00 03 00 00", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"04 00 00 00 00 05 00 61 62", "unexpected end of input"},  // text shorter than its count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto d = decode_server_message(hex(c.bytes));
    EXPECT_EQ(d ? to_string(*d.message) : d.error.to_string(), c.outcome);
  }
}

// The shared arena's messages: bytes as docs/protocol.md shows them (its
// "Examples" lines are these), and back.
TEST(MessagesTest, ArenaMessagesRoundTripAsDocumented) {
  const Snapshot snapshot{0x01020304, 7, 3, 0x11, 0x55, {0xaa, 0xbb}, {}};
  Snapshot driven = snapshot;
  driven.controls = {{0x12, 127, -63}};
  struct Case {
    ServerMessage message;
    const char* bytes;
    const char* text;
  } cases[] = {
      {Announce{1, 3, 0x0807060504030201}, "02 00 00 00 01 00 03 00 00 00 01 02 03 04 05 06 07 08",
       "Announce(v1, features 0x3)"},
      {Announce{1, 0xf, 0x0807060504030201, 0x1122334455667788},
       "02 00 00 00 01 00 0f 00 00 00 01 02 03 04 05 06 07 08 88 77 66 55 44 33 22 11", "Announce(v1, features 0xf)"},
      {snapshot, "03 00 00 00 04 03 02 01 07 00 00 00 03 11 00 00 00 55 00 00 00 02 00 aa bb",
       "Snapshot(tick 16909060, 2 bytes)"},
      {driven, "03 00 00 00 04 03 02 01 07 00 00 00 03 11 00 00 00 55 00 00 00 02 00 aa bb 01 00 12 00 00 00 7f c1",
       "Snapshot(tick 16909060, 2 bytes, 1 controls)"},
      {Farewell{Farewell::Reason::arena_full, "full\n"}, "04 00 00 00 00 05 00 66 75 6c 6c 0a",
       "Farewell(\"full\\n\")"},
      {GameRules{100, 20, 3000, 1500, -1600.0f, -1200.0f, 1600.0f, 1200.0f, 0x0807060504030201},
       "05 00 00 00 64 00 14 00 b8 0b dc 05 00 00 c8 c4 00 00 96 c4 00 00 c8 44 00 00 96 44 01 02 03 04 05 06 07 08",
       "GameRules(health 100, damage 20)"},
      {PlayerInfo{3, PlayerInfo::Event::joined, "Ann"}, "06 00 00 00 03 01 03 00 41 6e 6e",
       "PlayerInfo(3, 1, \"Ann\")"},
      {Kill{2, 5}, "07 00 00 00 02 05", "Kill(2 -> 5)"},
      {Scores{100, 3, {{1, 2, 0, 45}}}, "08 00 00 00 64 00 00 00 03 00 00 00 01 00 01 02 00 00 00 2d 00",
       "Scores(1 players)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode(c.message), hex(c.bytes));
    EXPECT_EQ(to_string(c.message), c.text);
    auto back = decode_server_message(hex(c.bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back.message, c.message);
  }
  struct ClientCase {
    ClientPacket message;
    const char* bytes;
    const char* text;
  } client_cases[] = {
      {ClientMessage::Heartbeat, "01 00 00 00", "Heartbeat"},
      {Join{0x0807060504030201, 1, 0}, "02 00 00 00 01 02 03 04 05 06 07 08 01 00", "Join(v1)"},
      {Join{0x0807060504030201, 1, arena_feature_controls}, "02 00 00 00 01 02 03 04 05 06 07 08 01 00 04 00 00 00",
       "Join(v1, features 0x4)"},
      {Join{0x0807060504030201, 1, 0xc, 0x1122334455667788},
       "02 00 00 00 01 02 03 04 05 06 07 08 01 00 0c 00 00 00 88 77 66 55 44 33 22 11", "Join(v1, features 0xc)"},
      {Join{0x0807060504030201, 1, 0x1c, 0x1122334455667788, 0x99, "Ann"},
       "02 00 00 00 01 02 03 04 05 06 07 08 01 00 1c 00 00 00 88 77 66 55 44 33 22 11 99 00 00 00 00 00 00 00 03 00 "
       "41 6e 6e",
       "Join(v1, features 0x1c)"},
      {Inputs{5, 9, {InputFrame{127, -127, 1.0f, -2.0f, 1}}},
       "03 00 00 00 05 00 00 00 09 00 00 00 01 00 7f 81 00 00 80 3f 00 00 00 c0 01", "Inputs(tick 9, 1 frames)"},
      {CompactInputs{Inputs{5,
                            9,
                            {InputFrame{127, -127, 1.0f, -2.0f, 1}, InputFrame{127, -127, 1.0f, -2.0f, 1},
                             InputFrame{0, 0, 1.0f, -2.0f, 0}}}},
       "04 00 00 00 05 00 00 00 09 00 00 00 03 02 7f 81 01 04 00 f8 ff 00 00 00 04 00 f8 ff",
       "CompactInputs(tick 9, 3 frames)"},
  };
  for (const auto& c : client_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode(c.message), hex(c.bytes));
    EXPECT_EQ(to_string(c.message), c.text);
    auto back = decode_client_packet(hex(c.bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back.message, c.message);
  }
  // A peer from before the controls reads from the start and stops where it
  // always did: what it is sent, and what it sends, are the bytes it knew.
  const std::vector<uint8_t> plain = encode(ServerMessage(snapshot)), with = encode(ServerMessage(driven));
  EXPECT_EQ(std::vector<uint8_t>(with.begin(), with.begin() + std::ptrdiff_t(plain.size())), plain);
  for (const char* cut :
       {"03 00 00 00 04 03 02 01 07 00 00 00 03 11 00 00 00 55 00 00 00 02 00 aa bb 01 00 12 00 00 00 7f",
        "03 00 00 00 04 03 02 01 07 00 00 00 03 11 00 00 00 55 00 00 00 02 00 aa bb ff ff 12 00 00 00 7f c1"}) {
    SCOPED_TRACE(cut);  // a control cut short; more controls than the bytes hold
    EXPECT_FALSE(decode_server_message(hex(cut)));
  }
  // A fingerprint promised by the feature bit and cut short fails the message;
  // without the bit, what follows the fields is ignored, as ever.
  EXPECT_FALSE(decode_server_message(hex("02 00 00 00 01 00 0f 00 00 00 01 02 03 04 05 06 07 08 88 77")));
  EXPECT_FALSE(decode_client_packet(hex("02 00 00 00 01 02 03 04 05 06 07 08 01 00 08 00 00 00 88 77 66")));
  // So does a name the game bit promises and the bytes do not hold, and a
  // player event the client cannot know, or scores longer than the bytes.
  EXPECT_FALSE(
      decode_client_packet(hex("02 00 00 00 01 02 03 04 05 06 07 08 01 00 10 00 00 00 99 00 00 00 00 00 00 "
                               "00 05 00 41")));
  EXPECT_FALSE(decode_server_message(hex("06 00 00 00 03 05 00 00")));
  EXPECT_FALSE(decode_server_message(hex("08 00 00 00 64 00 00 00 03 00 00 00 ff ff 01 02 00 00 00 2d 00")));
  EXPECT_EQ(decode_server_message(hex("02 00 00 00 01 00 07 00 00 00 01 02 03 04 05 06 07 08 88 77")).message,
            ServerMessage(Announce{1, 7, 0x0807060504030201, 0}));
  // What a server that knows only Connect and Heartbeat makes of a join.
  EXPECT_EQ(decode_client_message(hex("02 00 00 00 01 02 03 04 05 06 07 08 01 00")).error.to_string(),
            "invalid value: integer `2`, expected variant index 0 <= i < 2");
  // Compact inputs have one form only (so that decoding and encoding again
  // gives the same bytes): at most eight frames, repeat bits only where a
  // frame repeats the one before it, and every repeat marked.
  for (const char* other :
       {"04 00 00 00 05 00 00 00 09 00 00 00 09 00", "04 00 00 00 05 00 00 00 09 00 00 00 01 01 7f 81 01 04 00 f8 ff",
        "04 00 00 00 05 00 00 00 09 00 00 00 01 02 7f 81 01 04 00 f8 ff",
        "04 00 00 00 05 00 00 00 09 00 00 00 02 00 7f 81 01 04 00 f8 ff 7f 81 01 04 00 f8 ff"}) {
    SCOPED_TRACE(other);
    auto d = decode_client_packet(hex(other));
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error.kind, DecodeError::Kind::invalid_value);
  }
  EXPECT_FALSE(decode_client_packet(hex("04 00 00 00 05 00 00 00 09 00 00 00 01 00 7f 81 01 04 00 f8")));
  // The aim on its grid: a quarter pixel, clamped to its range; no number stays none.
  EXPECT_EQ(compact_aim(1.3f), 1.25f);
  EXPECT_EQ(compact_aim(-1.4f), -1.5f);
  EXPECT_EQ(compact_aim(1e9f), 8191.75f);
  EXPECT_EQ(compact_aim(-1e9f), -8191.75f);
  EXPECT_TRUE(std::isnan(compact_aim(std::nanf(""))));
  {
    const auto back = decode_client_packet(
        encode(ClientPacket(CompactInputs{Inputs{0, 1, {InputFrame{0, 0, std::nanf(""), 3.3f, 0}}}})));
    ASSERT_TRUE(back);
    const InputFrame& f = std::get<CompactInputs>(*back.message).inputs.frames.at(0);
    EXPECT_TRUE(std::isnan(f.aim_x));
    EXPECT_EQ(f.aim_y, 3.25f);
  }
  // A count of frames the bytes cannot hold is short input, whatever it claims.
  EXPECT_FALSE(decode_client_packet(hex("03 00 00 00 00 00 00 00 00 00 00 00 ff ff")));
  // A field cut short fails the message even where a later, smaller field
  // would fit in what is left (found by the decode fuzz target).
  for (const char* cut : {"02 00 00 00 00 00",  // Join: token short, a u16 left
                          "03 00 00 00 00 00 00 00 01 00 00 00 01 00 7f 81 00 00 80"}) {  // frame cut in aim_x
    SCOPED_TRACE(cut);
    auto d = decode_client_packet(hex(cut));
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error.to_string(), "unexpected end of input");
  }
}

TEST(MessagesTest, DecodeErrorKindsAndExpectations) {
  auto end = decode_server_message(hex("01 00 00 00"));
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error.kind, DecodeError::Kind::unexpected_end);
  auto bad_kind = decode_server_message(hex("01 00 00 00 01 00 00 00"));
  ASSERT_FALSE(bad_kind);
  EXPECT_EQ(bad_kind.error.kind, DecodeError::Kind::invalid_value);
  EXPECT_EQ(bad_kind.error.expected, "variant index 0 <= i < 1");
}

TEST(MessagesTest, ClientMessageDecodeRejectsUnknownTagsAndShortInput) {
  struct Case {
    const char* bytes;
    const char* outcome;
  } cases[] = {
      {"", "unexpected end of input"},
      {"01 00", "unexpected end of input"},
      {"01 00 00 00 aa", "Heartbeat"},
      {"02 00 00 00", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {"00 00 00 01", "invalid value: integer `16777216`, expected variant index 0 <= i < 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto d = decode_client_message(hex(c.bytes));
    EXPECT_EQ(d ? to_string(*d.message) : d.error.to_string(), c.outcome);
  }
}

// What the server budgets for a snapshot's message around its body is what
// the encoder writes, and each message's tag is the first word it puts on the
// wire: the wire's numbers have one home.
TEST(MessagesTest, TagsAndTheSnapshotsOverheadAreWhatTheEncoderWrites) {
  for (size_t controls : {size_t(0), size_t(1), size_t(7)}) {
    SCOPED_TRACE(controls);
    Snapshot s{1, 2, 3, 4, 5, {}, std::vector<TankControl>(controls, TankControl{9, 1, -1})};
    EXPECT_EQ(encode(ServerMessage(s)).size(), snapshot_message_overhead(controls));
    s.state.assign(100, 0xab);
    EXPECT_EQ(encode(ServerMessage(s)).size(), snapshot_message_overhead(controls) + 100);
  }
  auto first_word = [](const std::vector<uint8_t>& b) {
    return uint32_t(b.at(0) | b.at(1) << 8 | b.at(2) << 16 | uint32_t(b.at(3)) << 24);
  };
  EXPECT_EQ(first_word(encode(ServerMessage(ConnectAck{}))), tag_of<ConnectAck>());
  EXPECT_EQ(first_word(encode(ServerMessage(SpawnEntity{}))), tag_of<SpawnEntity>());
  EXPECT_EQ(first_word(encode(ServerMessage(Announce{}))), tag_of<Announce>());
  EXPECT_EQ(first_word(encode(ServerMessage(Snapshot{}))), tag_of<Snapshot>());
  EXPECT_EQ(first_word(encode(ServerMessage(Farewell{}))), tag_of<Farewell>());
  EXPECT_EQ(first_word(encode(ClientPacket(Join{}))), tag_of<Join>());
  EXPECT_EQ(first_word(encode(ClientPacket(Inputs{}))), tag_of<Inputs>());
  // The documented numbers, which never change.
  EXPECT_EQ(tag_of<Farewell>(), 4u);
  EXPECT_EQ(tag_of<Join>(), 2u);
  EXPECT_EQ(tag_of<Inputs>(), 3u);
  EXPECT_EQ(tag_of<CompactInputs>(), 4u);
  EXPECT_EQ(tag_of<GameRules>(), 5u);
  EXPECT_EQ(tag_of<Scores>(), 8u);
}

// Names come from the other end, which may be anybody's code: a name is a
// short, plainly printable text or none at all.
TEST(PlayerNameTest, OnlyShortPrintableNamesSurvive) {
  struct Case {
    std::string raw;
    std::string clean;
  } cases[] = {
      {"Ann", "Ann"},
      {"  Ann  Lee \t", ""},  // a tab is a control character, wherever it is
      {"  Ann  Lee ", "Ann  Lee"},
      {"\u00a0Zo\u00eb\u3000", "Zo\u00eb"},  // no-break and ideographic spaces trimmed too
      {"\xe6\x88\xa6\xe8\xbb\x8a", "\xe6\x88\xa6\xe8\xbb\x8a"},
      {"0123456789abcdef", "0123456789abcdef"},  // 16 characters
      {"0123456789abcdefg", ""},                 // 17
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},  // 16 characters in 32 bytes
      {"", ""},
      {"    ", ""},
      {std::string(4096, 'x'), ""},
      {std::string("a\0b", 3), ""},
      {"\x1b[31mred", ""},
      {"a\x7f", ""},
      {"a\xc2\x85", ""},  // NEL, a C1 control
      {"abc\xe2\x80\xae"
       "fed",
       ""},  // U+202E right-to-left override
      {"ab\xe2\x81\xa6"
       "c",
       ""},  // U+2066 left-to-right isolate
      {"ab\xe2\x80\x8b"
       "c",
       ""},  // U+200B zero width space
      {"\xef\xbb\xbf"
       "Ann",
       ""},  // a byte-order mark
      {"a\xe2\x80\xa8"
       "b",
       ""},  // U+2028 line separator
      {"\xf3\xa0\x80\x81"
       "x",
       ""},                      // U+E0001 language tag
      {"\xef\xbf\xbe", ""},      // U+FFFE
      {"\xff\xfe", ""},          // not UTF-8
      {"\xc0\xaf", ""},          // overlong "/"
      {"\xed\xa0\x80", ""},      // a surrogate
      {"\xf4\x90\x80\x80", ""},  // past U+10FFFF
      {"abc\xe2\x82", ""},       // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(quoted_text(c.raw.substr(0, 40)));
    EXPECT_EQ(clean_player_name(c.raw), c.clean);
  }
  EXPECT_EQ(default_player_name(7), "Player 7");
}

}  // namespace
}  // namespace zk
