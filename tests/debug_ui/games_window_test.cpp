// The "Games on this network" window through the scripted UI, against a real
// responder on a loopback UDP socket that the test's own thread serves.
#include "debug_ui/games_window.h"
#include "debug_ui/scripted_ui.h"
#include "discovery/info_responder.h"
#include "transport/udp_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace zk {
namespace {

using namespace std::chrono_literals;
using Clock = GameFinder::Clock;

// The tests draw the window on a ScriptedUi and compare the rows it leaves with what the search
// should show at that moment. One thread plays both sides: LoopbackResponder answers queries only
// while serve() runs, and draw_games_window is handed the current time on each call. A click is
// set before the draw that acts on it, so the order is click, draw, then look at the rows.
struct LoopbackResponder {
  std::unique_ptr<InfoResponderSocket> socket;
  uint16_t port = 0;
  explicit LoopbackResponder(std::string name) {
    std::error_code ec;
    auto udp = UdpSocket::bind(SocketAddress::loopback_v4(0), ec);
    EXPECT_TRUE(udp) << ec.message();
    // Binding to port 0 let the system choose, so the real port has to be read back, and before
    // the socket is moved away below.
    port = udp->local_address().port();
    auto board = std::make_shared<ServerInfoBoard>(ServerInfo{7, 1, 0x7, 0, 64, std::move(name)});
    board->set_players(2);
    socket = std::make_unique<InfoResponderSocket>(std::move(udp), board);
  }
  // As the transport's poll would: queries are answered on the way.
  void serve() {
    std::vector<uint8_t> buffer(1500);
    (void)socket->recv_from(buffer);
  }
};

GamesWindowState loopback_only(uint16_t port) {
  GamesWindowState s;
  s.options.ports = {port};
  // With both off, games on the machine's real networks stay out of the rows.
  s.options.ipv4_broadcast = s.options.ipv6_multicast = false;
  s.options.duration = 1000ms;
  return s;
}

bool has_row(const ScriptedUi& ui, const ScriptedUi::Row& row) {
  return std::find(ui.rows().begin(), ui.rows().end(), row) != ui.rows().end();
}

TEST(GamesWindow, ListsWhatAnswersAndUseFillsTheAddress) {
  LoopbackResponder server("Test \"arena\"");
  GamesWindowState games = loopback_only(server.port);
  NetworkDebugUiState connection;
  ScriptedUi ui;

  draw_games_window(ui, games, connection, Clock::now());
  EXPECT_EQ(ui.rows(), (std::vector<ScriptedUi::Row>{window_row(games_window_title), button_row(find_games_button),
                                                     window_end_row()}));
  ui.click(find_games_button);
  draw_games_window(ui, games, connection, Clock::now());
  EXPECT_TRUE(has_row(ui, label_row(searching_label)));

  const std::string use = "Use 127.0.0.1:" + std::to_string(server.port);
  const auto deadline = Clock::now() + 5s;
  // Serving and drawing must alternate, because no other thread answers the queries; the deadline
  // ends the loop if the row never appears.
  while (!has_row(ui, button_row(use)) && Clock::now() < deadline) {
    server.serve();
    std::this_thread::sleep_for(5ms);
    draw_games_window(ui, games, connection, Clock::now());
  }
  ASSERT_TRUE(has_row(ui, button_row(use))) << testing::PrintToString(ui.rows());
  // Only the start of the row is compared, since the text after the player count varies from run
  // to run.
  const auto listed = std::find_if(ui.rows().begin(), ui.rows().end(), [](const ScriptedUi::Row& r) {
    return r.text.rfind("Test \\\"arena\\\": 2/64 players, ", 0) == 0;
  });
  EXPECT_NE(listed, ui.rows().end()) << "the name is shown escaped, with players; "
                                     << testing::PrintToString(ui.rows());

  // Listing a game must leave the address as it was; only the click on its button may change it.
  EXPECT_EQ(connection.address, "127.0.0.1:33333");
  ui.click(use);
  draw_games_window(ui, games, connection, Clock::now());
  EXPECT_EQ(connection.address, "127.0.0.1:" + std::to_string(server.port));
}

TEST(GamesWindow, SaysSoWhenNothingAnswers) {
  LoopbackResponder silent("never served");  // bound, so queries are not refused, and never read
  GamesWindowState games = loopback_only(silent.port);
  games.options.duration = 200ms;
  NetworkDebugUiState connection;
  ScriptedUi ui;
  ui.click(find_games_button);
  const auto start = Clock::now();
  draw_games_window(ui, games, connection, start);
  EXPECT_FALSE(has_row(ui, label_row(no_games_label)));
  // The clock is an argument, so passing a time 300 ms on ends the 200 ms search without any
  // waiting.
  draw_games_window(ui, games, connection, start + 300ms);
  EXPECT_TRUE(has_row(ui, label_row(no_games_label))) << testing::PrintToString(ui.rows());
  EXPECT_FALSE(has_row(ui, label_row(searching_label)));
}

}  // namespace
}  // namespace zk
