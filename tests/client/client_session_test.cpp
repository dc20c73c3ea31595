// Whole sessions in the real window: connecting to the dev server through the
// "Connection State" window, a bad address, and a self-update from a loopback server.
#include "client_fixture.h"
#include "support/updater/updater_fixture.h"

#include <X11/keysym.h>

#include <fstream>
#include <sstream>

namespace zk::e2e {
namespace {

// Drives client processes with real X input and judges them by the text they print and by the rows
// where their buttons appear. The session fixture starts the dev server before the window, since
// the test has to type the address that start-up yields. The update fixture prepares an installed
// bundle and the server's answers first, then brings up its own display and client. Waits have
// deadlines, and a failed one stops the test before it uses a missing window or button row.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character after the last hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The dev server on a port the system picks, typed into the window's field.
class ClientSession : public ClientWindow {
 protected:
  void SetUp() override {
    start_dev_server(server_, address_);
    // A fatal assertion inside a helper only leaves that helper, so without this check the window
    // would start with no server behind it.
    if (HasFatalFailure()) return;
    ClientWindow::SetUp();
  }
  void TearDown() override {
    ClientWindow::TearDown();
    // The heartbeat test has already stopped the server itself, so this can be a second stop.
    server_.stop();
  }
  Process server_;
  std::string address_;
};

TEST_F(ClientSession, ConnectsHeartbeatsAndTimesOutWhenTheServerStops) {
  press_connect(*x_, *window_, address_);
  if (HasFatalFailure()) return;

  const std::string connected = "Connected to server @ Some(NetworkServer { addr: " + address_ + " })";
  if (!client_.wait_for_output(connected, 10s)) {
    x_->capture(*window_).save_png(std::string(ZARNOK_SCREENSHOT_DIR) + "/zarnok-connect-failed.png");
    FAIL() << "typed " << address_ << "; client: " << client_.stdout_text() << client_.stderr_text()
           << "; server: " << server_.stdout_text();
  }
  ASSERT_TRUE(client_.wait_for_output("Got SpawnEntity(Tank)", 5s)) << client_.stdout_text();
  std::string out = client_.stdout_text();
  // find() gives npos, the largest value, for missing text, so an absent ConnectAck passes here
  // but fails the next comparison.
  EXPECT_LT(out.find(connected), out.find("Got ConnectAck"));
  EXPECT_LT(out.find("Got ConnectAck"), out.find("Got SpawnEntity(Tank)"));

  auto rows = wait_for_buttons(
      *x_, *window_, [](auto& r) { return first_row_near(r, disconnect_row); }, 5s);
  EXPECT_TRUE(first_row_near(rows, disconnect_row)) << "the window should show Connected to: and Disconnect";

  // About one heartbeat every half second.
  const int before = count_of(server_.stdout_text(), "Got Heartbeat from 127.0.0.1:");
  std::this_thread::sleep_for(2000ms);
  const int beats = count_of(server_.stdout_text(), "Got Heartbeat from 127.0.0.1:") - before;
  // Two seconds at one beat per half second makes four; one either way allows for where the window
  // falls between beats.
  EXPECT_GE(beats, 3);
  EXPECT_LE(beats, 5);

  server_.stop();
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(client_.wait_for_output("Socket timeout: " + address_, 5s)) << client_.stdout_text();
  ASSERT_TRUE(client_.wait_for_output("Disconnected from server @ Some(NetworkServer { addr: " + address_ + " })", 2s))
      << client_.stdout_text();
  // The two waits above could take 7 s together; this holds both messages to 4 s from the stop.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 4s);
  rows = wait_for_buttons(
      *x_, *window_, [](auto& r) { return first_row_near(r, connect_row); }, 5s);
  EXPECT_TRUE(first_row_near(rows, connect_row)) << "Not connected! again, with Connect";
}

TEST_F(ClientWindow, ABadAddressShowsAParseErrorAndNoConnectButton) {
  auto rows = wait_for_buttons(
      *x_, *window_, [](auto& r) { return r.size() == 2; }, 10s);
  ASSERT_EQ(rows.size(), 2u) << "Connect and Fetch Latest Version";
  click(*x_, *window_, 100, 130);  // the address field
  // Control is held around the a to select the whole field, so the typed text replaces the address
  // already there.
  x_->key_down(XK_Control_L);
  x_->key_down(XK_a);
  x_->key_up(XK_a);
  x_->key_up(XK_Control_L);
  for (unsigned long k : {XK_l, XK_o, XK_c, XK_a, XK_l, XK_h, XK_o, XK_s, XK_t}) {
    x_->key_down(k);
    x_->key_up(k);
    std::this_thread::sleep_for(30ms);
  }
  rows = wait_for_buttons(
      *x_, *window_, [](auto& r) { return r.size() == 1; }, 5s);
  ASSERT_EQ(rows.size(), 1u) << "only Fetch Latest Version is left";
  // One row alone could also be Connect with the other button gone; being over 20 pixels lower
  // rules that out.
  EXPECT_GT(rows[0], connect_row + 20) << "the Parse Error row replaced Connect";
  EXPECT_EQ(count_of(client_.stdout_text(), "Connected to server"), 0);
}

// The updater against a loopback HTTPS server trusted through a test CA.
class ClientUpdate : public test::UpdaterFixture {
 protected:
  void SetUp() override {
    install_old_bundle();
    // Both answers are set before the client starts, so even its earliest request finds them.
    server->set_version({200, "10\n"});
    server->set_archive({200, test::new_bundle_archive()});
    std::string error;
    xvfb_ = Xvfb::start(error);
    ASSERT_TRUE(xvfb_) << error;
    x_ = std::make_unique<XClient>(xvfb_->display());
    client_ = Process::start({ZARNOK_UPDATE_CLIENT_PATH, settings.base_url, settings.ca_file,
                              settings.install_dir.string(), settings.relaunch_command},
                             windowed_env(xvfb_->display()));
    window_ = x_->wait_for_window("Zarnok (", 30s);
    ASSERT_TRUE(window_) << client_.stderr_text();
  }
  void TearDown() override {
    client_.stop();
    // The X connection closes before the display server it talks to.
    x_.reset();
    xvfb_.reset();
  }
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<XClient> x_;
  Process client_;
  std::optional<XWindow> window_;
};

TEST_F(ClientUpdate, UpdateNowDownloadsInstallsRelaunchesAndQuits) {
  // Connect, Fetch Latest Version, and "Update now!" once "10" has arrived.
  auto rows = wait_for_buttons(
      *x_, *window_, [](auto& r) { return r.size() == 3; }, 40s);
  // The picture is taken before the assertion, which would leave the test at once.
  if (rows.size() != 3u)
    x_->capture(*window_).save_png(std::string(ZARNOK_SCREENSHOT_DIR) + "/zarnok-update-failed.png");
  ASSERT_EQ(rows.size(), 3u) << "no Update now! button; " << client_.stdout_text() << client_.stderr_text();
  click(*x_, *window_, 80, rows[2]);
  auto status = client_.wait(30s);
  ASSERT_TRUE(status) << "the client did not quit after the update; " << client_.stdout_text();
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  std::ifstream version(bundle() / "Contents/version");
  std::stringstream text;
  text << version.rdbuf();
  // A missing version file reads as empty text and fails here as well.
  EXPECT_EQ(text.str(), "new\n");
  auto relaunched = recorded_relaunch();
  ASSERT_TRUE(relaunched);
  EXPECT_EQ(*relaunched, bundle().string());
  // The process has ended by now, so this covers its whole run.
  EXPECT_EQ(count_of(client_.stdout_text(), "Autoupdate Error"), 0);
}

}  // namespace
}  // namespace zk::e2e
