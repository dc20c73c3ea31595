// The "Connection State" window drawn on a ScriptedUi inside a headless app: every row
// of the connection and version tables, the button actions and what they send.
#include "debug_ui/window_fixture.h"

#include "messages/messages.h"
#include "networking/arena_stats.h"
#include "networking/connect.h"
#include "transport/address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zk {
namespace {

using testing::WindowFixture;
using Rows = std::vector<ScriptedUi::Row>;

// A text that does not parse marks the test failed but does not stop it: the caller gets a default
// SocketAddress instead of an empty optional being dereferenced.
SocketAddress addr(const char* text) {
  auto a = SocketAddress::parse(text);
  EXPECT_TRUE(a.has_value()) << text;
  return a.value_or(SocketAddress{});
}

// The rows that open the section while no server is connected. The address field comes next, then
// either the Connect button or the parse error.
const Rows not_connected_head = {label_row("Not connected!"), label_row("Enter server IP here")};

// Takes `a` by value, so appending to it leaves a shared list such as not_connected_head unchanged
// for the next case.
Rows concat(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Compares the whole window, so the order of the rows and the closing row count too. The latest
// version reads "?" because no LatestVersion has been reported to this fixture.
TEST(ConnectionWindow, FirstFrameShowsTheDefaultAddressAConnectButtonAndTheVersions) {
  WindowFixture w;
  EXPECT_EQ(w.frame(), (Rows{
                           window_row("Connection State"),
                           label_row("Not connected!"),
                           label_row("Enter server IP here"),
                           field_row("127.0.0.1:33333"),
                           button_row("Connect"),
                           label_row("Current game version: \"9\""),
                           label_row("Latest game version: \"?\""),
                           button_row("Fetch Latest Version"),
                           window_end_row(),
                       }));
  // Drawing without a click must have no side effects: no packet goes out and no version request
  // is queued.
  EXPECT_TRUE(w.sent.empty());
  EXPECT_TRUE(w.take_requests().empty());
}

// Typing an address and clicking Connect in the same frame.
struct ConnectCase {
  const char* typed;
  // Chooses which half of the test body runs: the parse error with nothing sent, or the attempt
  // with one packet.
  bool parses;
};

class ConnectByAddress : public ::testing::TestWithParam<ConnectCase> {};

// The typed text and the click are both queued before the single frame() that consumes them. The
// field is drawn ahead of the button, so the button already acts on the new text.
TEST_P(ConnectByAddress, ParsesOnlyIpAndPortAndConnectsInTheSameFrame) {
  const ConnectCase c = GetParam();
  WindowFixture w;
  w.ui.type(c.typed);
  w.ui.click("Connect");
  w.frame();

  // With text that does not parse, the error label takes the place of the Connect button. The
  // queued click then finds nothing to press and is reported as missed, and no address becomes
  // pending.
  if (!c.parses) {
    EXPECT_EQ(w.connection_rows(),
              concat(not_connected_head, {field_row(c.typed), label_row("Parse Error: AddrParseError(Socket)")}));
    EXPECT_EQ(w.ui.missed_clicks(), std::vector<std::string>{"Connect"});
    EXPECT_FALSE(w.connected().connect_address().has_value());
    EXPECT_TRUE(w.sent.empty());
    return;
  }
  const SocketAddress target = addr(c.typed);
  // Connect stays on offer during an attempt. The pending address and Cancel appear in the very
  // frame of the click, because they are drawn after the button has been handled.
  EXPECT_EQ(w.connection_rows(),
            concat(not_connected_head, {field_row(c.typed), button_row("Connect"),
                                        label_row("Connecting to: " + target.to_string()), button_row("Cancel")}));
  EXPECT_TRUE(w.ui.missed_clicks().empty());
  EXPECT_EQ(w.connected().connect_address(), target);
  // A click starts an attempt and no more; the server stays empty until on_connect is called.
  EXPECT_FALSE(w.connected().server().has_value());

  // An ASSERT, since the next line indexes the first packet and must not run on an empty list.
  ASSERT_EQ(w.sent.size(), 1u);
  const NetworkPacket& p = w.sent[0];
  // Connect's tag, little-endian u32, and the zeros that pad it (networking/connect.h).
  std::vector<uint8_t> padded(padded_connect_size, 0);
  // The expected payload is zero throughout, which covers the tag as well as the padding. The
  // decode that follows shows that the padding does not stop the message from being recognised.
  EXPECT_EQ(p.payload, padded);
  EXPECT_EQ(decode_client_message(p.payload).message, ClientMessage::Connect);
  EXPECT_EQ(p.delivery, Delivery::reliable);
  EXPECT_EQ(p.ordering, Ordering::none());
  EXPECT_TRUE(std::holds_alternative<Recipient::Server>(p.recipient.kind));
}

// The ports probe both ends of the range: 0 and 65535 pass, 65536 does not. A host name, a missing
// port, an IPv6 address without brackets and a space on either side are all refused. The text with
// percent signs must also come back unchanged in the field's row.
INSTANTIATE_TEST_SUITE_P(Addresses, ConnectByAddress,
                         ::testing::Values(ConnectCase{"127.0.0.1:33333", true}, ConnectCase{"[::1]:33333", true},
                                           ConnectCase{"127.0.0.1:0", true}, ConnectCase{"127.0.0.1:65535", true},
                                           ConnectCase{"localhost:33333", false}, ConnectCase{"127.0.0.1", false},
                                           ConnectCase{"", false}, ConnectCase{"::1:33333", false},
                                           ConnectCase{"[::1]", false}, ConnectCase{"127.0.0.1:65536", false},
                                           ConnectCase{" 127.0.0.1:33333", false},
                                           ConnectCase{"127.0.0.1:33333 ", false}, ConnectCase{"%s%n:1", false}));

// The connection table: what the section shows for each ConnectedServer state.
struct StateCase {
  // Becomes the suffix of the test's name, so it must be unique in the list and hold only
  // characters that GoogleTest accepts there.
  const char* name;
  std::optional<const char*> server;
  std::optional<const char*> connecting_to;
  const char* typed;
  // The rows of the connection section alone, without the window's own rows or the version table.
  Rows expected;
};

class ConnectionSection : public ::testing::TestWithParam<StateCase> {};

// Puts the state in place directly, with no typing or clicking, so the rows depend on nothing but
// that state and the field's text. Drawing any of these states must send nothing.
TEST_P(ConnectionSection, FollowsConnectedServer) {
  const StateCase& c = GetParam();
  WindowFixture w;
  if (c.server) w.connected().on_connect(NetworkServer(addr(*c.server)));
  // Set after on_connect, which clears it: the "connected and connecting" row.
  if (c.connecting_to) w.connected().set_connect_address(addr(*c.connecting_to));
  w.state.address = c.typed;
  w.frame();
  EXPECT_EQ(w.connection_rows(), c.expected);
  EXPECT_TRUE(w.sent.empty());
}

// A connected server takes precedence: in the last case the pending address and the unparsable
// text are both set, yet neither is shown. Without a server, the parse error and the pending
// address are independent and can appear together.
INSTANTIATE_TEST_SUITE_P(
    States, ConnectionSection,
    ::testing::Values(
        StateCase{"idle",
                  {},
                  {},
                  "127.0.0.1:33333",
                  concat(not_connected_head, {field_row("127.0.0.1:33333"), button_row("Connect")})},
        StateCase{
            "idle_bad_text",
            {},
            {},
            "127.0.0.1",
            concat(not_connected_head, {field_row("127.0.0.1"), label_row("Parse Error: AddrParseError(Socket)")})},
        StateCase{"connecting",
                  {},
                  "[::1]:5",
                  "127.0.0.1:33333",
                  concat(not_connected_head, {field_row("127.0.0.1:33333"), button_row("Connect"),
                                              label_row("Connecting to: [::1]:5"), button_row("Cancel")})},
        // The pending address, not the typed text, is what is being connected to.
        StateCase{"connecting_bad_text",
                  {},
                  "127.0.0.1:7",
                  "nonsense",
                  concat(not_connected_head, {field_row("nonsense"), label_row("Parse Error: AddrParseError(Socket)"),
                                              label_row("Connecting to: 127.0.0.1:7"), button_row("Cancel")})},
        StateCase{"connected",
                  "127.0.0.1:33333",
                  {},
                  "127.0.0.1:33333",
                  {label_row("Connected to: 127.0.0.1:33333"), button_row("Disconnect")}},
        StateCase{"connected_v6_while_connecting",
                  "[::1]:33333",
                  "127.0.0.1:1",
                  "bad",
                  {label_row("Connected to: [::1]:33333"), button_row("Disconnect")}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(ConnectionWindow, DisconnectClearsTheStateSendsNothingAndKeepsTheTypedAddress) {
  WindowFixture w;
  w.state.address = "[::1]:4000";
  w.connected().on_connect(NetworkServer(addr("[::1]:4000")));
  w.ui.click("Disconnect");
  w.frame();
  EXPECT_TRUE(w.ui.missed_clicks().empty());
  EXPECT_FALSE(w.connected().server().has_value());
  EXPECT_FALSE(w.connected().connect_address().has_value());

  // The Disconnect button belonged to the frame that took the click, so a second frame is needed
  // to see the section without a server. The field still holds the address set above, not the
  // default.
  w.frame();
  EXPECT_EQ(w.connection_rows(), concat(not_connected_head, {field_row("[::1]:4000"), button_row("Connect")}));
  EXPECT_TRUE(w.sent.empty());
}

TEST(ConnectionWindow, CancelClearsTheConnectAddressAndSendsNothing) {
  WindowFixture w;
  w.connected().set_connect_address(addr("127.0.0.1:33333"));
  w.ui.click("Cancel");
  w.frame();
  EXPECT_TRUE(w.ui.missed_clicks().empty());
  EXPECT_FALSE(w.connected().connect_address().has_value());
  EXPECT_TRUE(w.sent.empty());

  // Drawn again to show that the pending rows are gone; the field keeps the fixture's default
  // text, which this test never changes.
  w.frame();
  EXPECT_EQ(w.connection_rows(), concat(not_connected_head, {field_row("127.0.0.1:33333"), button_row("Connect")}));
}

// `sent` gathers packets over both frames, so a count of two means that the second click was not
// swallowed by the attempt already pending.
TEST(ConnectionWindow, ConnectAgainWhileConnectingReplacesTheAddressAndSendsAnotherConnect) {
  WindowFixture w;
  w.ui.click("Connect");
  w.frame();
  w.ui.type("[::1]:33334");
  w.ui.click("Connect");
  w.frame();
  EXPECT_EQ(w.connected().connect_address(), addr("[::1]:33334"));
  EXPECT_EQ(w.sent.size(), 2u);
}

TEST(ConnectionWindow, ATypedAddressSurvivesFramesAndIsParsedAfreshEachFrame) {
  WindowFixture w;
  w.ui.type("127.0.0.1");
  w.frame();
  EXPECT_EQ(w.state.address, "127.0.0.1");
  w.frame();  // nothing typed: the text stays
  // The last row is enough here: with no server and nothing pending, the section ends in either
  // the parse error or the Connect button.
  EXPECT_EQ(w.connection_rows().back(), label_row("Parse Error: AddrParseError(Socket)"));
  w.ui.type("127.0.0.1:9");
  w.frame();
  EXPECT_EQ(w.connection_rows().back(), button_row("Connect"));
}

// The window's end row is still expected, so begin and end stay paired even when the body is
// skipped. Both clicks count as missed because neither button was drawn.
TEST(ConnectionWindow, ACollapsedWindowDrawsNothingInsideAndTakesNoClicks) {
  WindowFixture w;
  w.ui.set_collapsed(true);
  w.ui.click("Connect");
  w.ui.click("Fetch Latest Version");
  EXPECT_EQ(w.frame(), (Rows{window_row("Connection State"), window_end_row()}));
  EXPECT_EQ(w.ui.missed_clicks().size(), 2u);
  EXPECT_TRUE(w.sent.empty());
  EXPECT_TRUE(w.take_requests().empty());
  EXPECT_FALSE(w.connected().connect_address().has_value());
}

// Why the server ended or refused this player's part, in its own words and
// escaped as every outside text is, whether still connected or not; nothing
// when it said nothing.
TEST(ConnectionWindow, ShowsTheServersFarewellEscaped) {
  WindowFixture w;
  w.application().world().insert_resource(ArenaStats{});
  w.frame();
  // The baseline is taken with ArenaStats present but its farewell unset, so the comparison below
  // isolates the one added row.
  const Rows before = w.connection_rows();
  w.application().world().resource<ArenaStats>().farewell = "Built otherwise.\x1b[2J";
  w.frame();
  EXPECT_EQ(w.connection_rows(), concat(before, {label_row("The server said: \"Built otherwise.\\u{1b}[2J\"")}));
  // Connecting replaces the rows above, but the farewell must still close the section.
  w.connected().on_connect(NetworkServer(addr("127.0.0.1:5000")));
  w.frame();
  EXPECT_EQ(w.connection_rows().back(), label_row("The server said: \"Built otherwise.\\u{1b}[2J\""));
}

// A joined client whose connection timed out says it connects again by
// itself, then that it gave up; before the server's words, if it said any.
TEST(ConnectionWindow, SaysWhenALostConnectionIsTriedAgainAndWhenItWasGivenUp) {
  struct Case {
    ArenaStats::Link link;
    // Empty means that the link state adds no row, so the section must equal the baseline.
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {ArenaStats::Link::steady, std::nullopt},
      {ArenaStats::Link::reconnecting, "Connection lost \u2014 reconnecting\u2026"},
      {ArenaStats::Link::gave_up, "Connection lost \u2014 no answer in 10 s, not reconnecting"},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case, so neither the link state nor the rows of one carry over into
    // the next.
    WindowFixture w;
    w.application().world().insert_resource(ArenaStats{});
    w.frame();
    const Rows before = w.connection_rows();
    w.application().world().resource<ArenaStats>().link = c.link;
    w.frame();
    EXPECT_EQ(w.connection_rows(), c.shown ? concat(before, {label_row(*c.shown)}) : before);
  }
}

}  // namespace
}  // namespace zk
