// The self-contained install updated end to end: version 1 of the archive
// unpacked into a scratch folder, version 2 signed and served by a loopback
// HTTPS server with a test CA, "Update now!" pressed with real X input, and
// version 2 started by the update from the same place. Then the update killed
// at its worst moments, and the next start finding a working install.
//
// Both versions are the archive tools/package made, with its client swapped for
// the test build that reads its update server from a file (the real one is
// compiled against the production server) and says which version it is.
#include "packaging_fixture.h"
#include "support/updater/updater_fixture.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <csignal>

namespace zk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr Rgb button_colour{35, 69, 110};

// A process the update started (the relaunched client): not the test's child,
// but adopted by it as their subreaper, so it can be waited for and ended.
void end_adopted(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// "zarnok-installed-e2e: version V running from PATH (pid N)" lines, in order.
struct Start {
  std::string version, from;
  pid_t pid = 0;
};
std::vector<Start> starts(const std::string& out) {
  std::vector<Start> r;
  const std::string head = "zarnok-installed-e2e: version ";
  for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
    const std::string line = out.substr(at + head.size(), out.find('\n', at) - at - head.size());
    const size_t running = line.find(" running from "), pid = line.rfind(" (pid ");
    if (running == std::string::npos || pid == std::string::npos) continue;
    r.push_back({line.substr(0, running), line.substr(running + 14, pid - running - 14),
                 pid_t(std::stoi(line.substr(pid + 6)))});
  }
  return r;
}

class SelfUpdate : public test::UpdaterFixture {
 protected:
  void SetUp() override {
    // Orphans of the test's children (the relaunched client) become its own.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    games = sandbox.path() / "games";
    tmp = sandbox.path() / "client-tmp";
    fs::create_directories(games);
    fs::create_directories(tmp);
    key = sandbox.path() / "release-key.pem";
    const CommandResult k =
        run_command({std::string(ZARNOK_SOURCE_DIR) + "/tools/pack-update", "--new-key", key.string()});
    ASSERT_TRUE(k.ok()) << k.err;
    const size_t at = k.out.find("-DZARNOK_UPDATE_PUBLIC_KEY=");
    ASSERT_NE(at, std::string::npos) << k.out;
    public_key = k.out.substr(at + 27, k.out.find('\n', at) - at - 27);

    std::string error;
    xvfb_ = Xvfb::start(error);
    ASSERT_TRUE(xvfb_) << error;
    x_ = std::make_unique<XClient>(xvfb_->display());
  }
  void TearDown() override {
    client_.stop();
    for (pid_t p : adopted_) end_adopted(p);
    x_.reset();
    xvfb_.reset();
  }

  // The released archive unpacked into `dest`, its client swapped for the test build.
  void unpack_version(const fs::path& dest, const std::string& version, const std::string& kill_at = "") {
    fs::create_directories(dest);
    const CommandResult x = untar(tarball_path(), dest);
    ASSERT_TRUE(x.ok()) << tarball_path() << ": " << x.err;
    const fs::path bin = dest / "zarnok/bin";
    fs::copy_file(ZARNOK_INSTALLED_CLIENT_PATH, bin / "zarnok", fs::copy_options::overwrite_existing);
    // Stripped as tools/package strips the real one: debug information is most
    // of a sanitizer build's size, and the update would move and sync it all.
    const CommandResult s = run_command({"/usr/bin/strip", "--strip-unneeded", (bin / "zarnok").string()});
    ASSERT_TRUE(s.ok()) << s.err;
    test::write_file(bin / "test-update.conf",
                     fmt::format("base_url={}\nca_file={}\npublic_key={}\nversion={}\nkill_at={}\n", server->base_url(),
                                 settings.ca_file, public_key, version, kill_at));
  }

  // Version 2 packed and signed as a release is, and served.
  void serve_version_2() {
    const fs::path v2 = sandbox.path() / "v2";
    unpack_version(v2, "10");
    if (HasFatalFailure()) return;
    const fs::path tarball = sandbox.path() / "zarnok-10-linux-x86_64.tar.gz";
    const CommandResult t = run_command({"/bin/tar", "-czf", tarball.string(), "-C", v2.string(), "zarnok"});
    ASSERT_TRUE(t.ok()) << t.err;
    const fs::path site = sandbox.path() / "site";
    const CommandResult p = run_command({std::string(ZARNOK_SOURCE_DIR) + "/tools/pack-update", "10", site.string(),
                                         "--key", key.string(), tarball.string()});
    ASSERT_TRUE(p.ok()) << p.out << p.err;
    const fs::path latest = site / "releases/latest";
    server->set_version({200, test::read_file(latest / "version")});
    server->set_archive({200, test::read_file(latest / "linux-x86_64.tar.gz")});
    server->set_signature({200, test::read_file(latest / "linux-x86_64.tar.gz.sig")});
  }

  fs::path installed() const { return games / "zarnok"; }

  void start_installed() {
    client_ = start_from_root(installed() / "zarnok", xvfb_->display(), {{"TMPDIR", tmp.string()}});
    window_ = x_->wait_for_window("Zarnok (", 30s);
    ASSERT_TRUE(window_) << "no window; " << client_.stdout_text() << client_.stderr_text();
  }

  // The rows of the "Connection State" window's buttons, once `count` of them show.
  std::vector<int> wait_for_buttons(size_t count, std::chrono::seconds limit) {
    std::vector<int> rows;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      rows = button_rows(x_->capture(*window_), button_colour);
      if (rows.size() == count) break;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return rows;
  }

  void press_update_now() {
    // Connect, Fetch Latest Version, and "Update now!" once "10" has arrived.
    const auto rows = wait_for_buttons(3, 40s);
    if (rows.size() != 3)
      x_->capture(*window_).save_png(std::string(ZARNOK_SCREENSHOT_DIR) + "/zarnok-self-update.png");
    ASSERT_EQ(rows.size(), 3u) << "no Update now! button; " << client_.stdout_text() << client_.stderr_text();
    click(*x_, *window_, 80, rows[2]);
  }

  // The running version's exit after "Update now!" (a quit or a kill). At the
  // limit, what the window shows tells a lost click (the button still there)
  // from an update that stalled (a download or "Installing" line).
  std::optional<ExitStatus> wait_for_update_to_end() {
    auto status = client_.wait(60s);
    if (!status) {
      const Screenshot s = x_->capture(*window_);
      s.save_png(std::string(ZARNOK_SCREENSHOT_DIR) + "/zarnok-self-update-stuck.png");
      ADD_FAILURE() << "version 9 did not end after the update; " << button_rows(s, button_colour).size()
                    << " buttons showing; stdout: " << client_.stdout_text() << "stderr: " << client_.stderr_text();
    }
    return status;
  }

  // The version that started last from the install, once its window is up.
  std::optional<Start> wait_for_start(size_t nth, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto s = starts(client_.stdout_text());
      if (s.size() >= nth) return s[nth - 1];
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  size_t entries(const fs::path& dir) const {
    return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  fs::path games, tmp, key;
  std::string public_key;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<XClient> x_;
  Process client_;
  std::optional<XWindow> window_;
  std::vector<pid_t> adopted_;
};

TEST_F(SelfUpdate, UpdateNowInstallsVersion2AndStartsItFromTheSamePlace) {
  unpack_version(games, "9");
  serve_version_2();
  if (HasFatalFailure()) return;
  start_installed();
  if (HasFatalFailure()) return;
  press_update_now();
  if (HasFatalFailure()) return;

  auto status = wait_for_update_to_end();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  const auto second = wait_for_start(2, 30s);
  ASSERT_TRUE(second) << "version 10 never started; " << client_.stdout_text() << client_.stderr_text();
  adopted_.push_back(second->pid);
  EXPECT_EQ(second->version, "10");
  EXPECT_EQ(second->from, (installed() / "bin/zarnok").string());
  EXPECT_EQ(starts(client_.stdout_text()).at(0).from, second->from);

  // Version 10's own window: it is the latest, so nothing is offered any more.
  window_ = x_->wait_for_window("Zarnok (", 30s);
  ASSERT_TRUE(window_);
  ASSERT_TRUE(wait_for_arena(*x_, *window_, 40s)) << client_.stderr_text();
  std::this_thread::sleep_for(2s);  // time for a version answer, were one to bring the button back
  EXPECT_EQ(button_rows(x_->capture(*window_), button_colour).size(), 2u) << "Connect and Fetch Latest Version only";

  EXPECT_EQ(entries(games), 1u) << "the old copy or a staging folder was left beside the install";
  EXPECT_EQ(entries(tmp), 0u) << "the work folder was left behind";
  EXPECT_EQ(client_.stdout_text().find("Autoupdate Error"), std::string::npos) << client_.stdout_text();
  const auto log = server->request_log();
  EXPECT_NE(std::find(log.begin(), log.end(), "/releases/latest/linux-x86_64.tar.gz.sig"), log.end());
}

// Killed at a point of the install, the next start of the launcher brings up a
// complete version (the old one before the swap, the new one after) and
// removes what the killed update left.
struct KillCase {
  const char* step;
  const char* version_after;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.step; }

class SelfUpdateKilled : public SelfUpdate, public ::testing::WithParamInterface<KillCase> {};

TEST_P(SelfUpdateKilled, TheNextStartRecoversAWorkingInstall) {
  const KillCase& c = GetParam();
  unpack_version(games, "9", c.step);
  serve_version_2();
  if (HasFatalFailure()) return;
  start_installed();
  if (HasFatalFailure()) return;
  press_update_now();
  if (HasFatalFailure()) return;
  auto status = wait_for_update_to_end();
  ASSERT_TRUE(status);
  ASSERT_FALSE(status->exited) << "the update was not killed at " << c.step << "; " << client_.stdout_text();
  EXPECT_EQ(status->code, SIGKILL);

  start_installed();
  if (HasFatalFailure()) return;
  const auto again = wait_for_start(1, 30s);
  ASSERT_TRUE(again) << client_.stdout_text() << client_.stderr_text();
  EXPECT_EQ(again->version, c.version_after);
  EXPECT_EQ(again->from, (installed() / "bin/zarnok").string());
  ASSERT_TRUE(wait_for_arena(*x_, *window_, 40s)) << client_.stderr_text();
  // The start-up clean-up runs on the update thread: give it a moment.
  for (int i = 0; i < 100 && (entries(games) != 1 || entries(tmp) != 0); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(entries(games), 1u);
  EXPECT_EQ(entries(tmp), 0u) << fs::directory_iterator(tmp)->path();
}

INSTANTIATE_TEST_SUITE_P(Points, SelfUpdateKilled,
                         ::testing::Values(
                             // Half of version 10 unpacked beside a whole version 9.
                             KillCase{"unpacking", "9"},
                             // Version 10 swapped in, version 9 (the program that is running) half deleted.
                             KillCase{"deleting_old", "10"}),
                         [](const auto& tp) { return std::string(tp.param.step); });

}  // namespace
}  // namespace zk::e2e
