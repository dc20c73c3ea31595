#include "messages/messages.h"

#include <gtest/gtest.h>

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
      {"02 00 00 00", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {"01 00 00 00 01 00 00 00", "invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {"00 00 00 01", "invalid value: integer `16777216`, expected variant index 0 <= i < 2"},  // big-endian tag
      {"ff ff ff ff", "invalid value: integer `4294967295`, expected variant index 0 <= i < 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto d = decode_server_message(hex(c.bytes));
    EXPECT_EQ(d ? to_string(*d.message) : d.error.to_string(), c.outcome);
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

}  // namespace
}  // namespace zk
