// The two Linux packages as a player installs them: the .deb unpacked into a
// scratch root, the self-contained archive into a scratch folder; each client
// started from "/" under Xvfb draws the arena from its own installed assets.
#include "packaging_fixture.h"
#include "support/sandbox/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sstream>

namespace zk::e2e {
namespace {

namespace fs = std::filesystem;

// Every file the install layout promises, below a prefix.
const std::vector<std::string> programs = {"bin/zarnok", "bin/zarnok-server"};
const std::vector<std::string> layout = {
    "bin/zarnok",
    "bin/zarnok-server",
    "share/zarnok/misc/rectangle.png",
    "share/zarnok/tank/assault/body_dark.png",
    "share/applications/zarnok.desktop",
    "share/icons/hicolor/256x256/apps/zarnok.png",
};

bool executable(const fs::path& p) {
  std::error_code ec;
  const auto perms = fs::status(p, ec).permissions();
  return !ec && (perms & fs::perms::owner_exec) != fs::perms::none &&
         (perms & fs::perms::others_exec) != fs::perms::none;
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    xvfb_ = Xvfb::start(error);
    ASSERT_TRUE(xvfb_) << error;
    x_ = std::make_unique<XClient>(xvfb_->display());
    ASSERT_TRUE(x_->connected());
  }
  void TearDown() override {
    client_.stop();
    x_.reset();
    xvfb_.reset();
  }
  void start(const fs::path& program) {
    client_ = start_from_root(program, xvfb_->display());
    window_ = x_->wait_for_window("Zarnok (", 30s);
    ASSERT_TRUE(window_) << "no window; " << client_.stderr_text();
  }

  test::Sandbox scratch;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<XClient> x_;
  Process client_;
  std::optional<XWindow> window_;
};

TEST_F(Installed, DebUnpacksTheLayoutAndItsClientDrawsFromItsOwnAssets) {
  const fs::path deb = deb_path();
  ASSERT_FALSE(deb.empty()) << "no .deb in " << ZARNOK_PACKAGES_DIR;
  const fs::path root = scratch.path() / "root";
  fs::create_directory(root);
  const CommandResult x = run_command({"/usr/bin/dpkg-deb", "-x", deb.string(), root.string()});
  ASSERT_TRUE(x.ok()) << x.err;
  // Where Debian keeps games: the programs in /usr/games, nothing in /usr/bin.
  for (const std::string& f : layout) {
    const bool program = std::find(programs.begin(), programs.end(), f) != programs.end();
    const fs::path installed = root / "usr" / (program ? "games/" + f.substr(4) : f);
    EXPECT_TRUE(fs::is_regular_file(installed)) << installed;
    if (program) {
      EXPECT_TRUE(executable(installed)) << installed;
    }
  }
  EXPECT_FALSE(fs::exists(root / "usr/bin"));
  for (const char* page : {"zarnok.6.gz", "zarnok-server.6.gz"})
    EXPECT_TRUE(fs::is_regular_file(root / "usr/share/man/man6" / page)) << page;
  // The package manager owns these files: the client must know not to replace them.
  EXPECT_TRUE(fs::is_regular_file(root / "usr/share/zarnok/package-managed"));
  const std::string copyright = test::read_file(root / "usr/share/doc/zarnok/copyright");
  EXPECT_NE(copyright.find("License: Expat"), std::string::npos) << copyright;  // Debian's name for MIT
  EXPECT_NE(copyright.find("Permission is hereby granted, free of charge"), std::string::npos);

  // Only this copy's assets can draw the box this way: its rectangle is swapped
  // for the circle, so the box is drawn round (a source tree's would be square).
  fs::copy_file(root / "usr/share/zarnok/misc/circle.png", root / "usr/share/zarnok/misc/rectangle.png",
                fs::copy_options::overwrite_existing);
  start(root / "usr/games/zarnok");
  if (HasFatalFailure()) return;
  const bool drawn = wait_for_arena(*x_, *window_, 40s);
  const Screenshot s = x_->capture(*window_);
  if (!drawn) s.save_png(std::string(ZARNOK_SCREENSHOT_DIR) + "/zarnok-deb-install.png");
  ASSERT_TRUE(drawn) << "the arena never appeared; " << client_.stderr_text();
  const int width = box_width_near_top(s);
  EXPECT_GT(width, 40) << "box 1 was not found";
  EXPECT_LT(width, 200) << "box 1 was drawn from another copy's rectangle";
}

TEST_F(Installed, DebDeclaresTheLibrariesItNeeds) {
  const fs::path deb = deb_path();
  ASSERT_FALSE(deb.empty());
  const CommandResult f = run_command({"/usr/bin/dpkg-deb", "-f", deb.string(), "Package", "Version", "Depends"});
  ASSERT_TRUE(f.ok()) << f.err;
  EXPECT_NE(f.out.find("Package: zarnok\n"), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("Version: " + package_version() + "\n"), std::string::npos) << f.out;
  for (const char* lib :
       {"libsdl2-2.0-0", "libcurl4", "libarchive13", "libssl3", "libglew2.2", "libbox2d2", "libspdlog1.10", "libc6"})
    EXPECT_NE(f.out.find(lib), std::string::npos) << lib << " missing from " << f.out;
}

// Lintian is Debian's own package checker: its errors are what the archive
// would refuse, its warnings what it would frown on. Its pedantic checks too
// find neither (what they say that is no fault, the package's overrides explain).
TEST_F(Installed, LintianFindsNoErrorsOrWarnings) {
  if (!fs::exists("/usr/bin/lintian")) GTEST_SKIP() << "lintian is not installed (scripts/install-deps installs it)";
  const fs::path deb = deb_path();
  ASSERT_FALSE(deb.empty());
  const CommandResult l =
      run_command({"/usr/bin/lintian", "--pedantic", "--fail-on", "error,warning", deb.string()}, 180s);
  ASSERT_TRUE(l.status) << "lintian did not finish";
  EXPECT_TRUE(l.ok()) << l.out << l.err;
  EXPECT_EQ(l.out.find("E: "), std::string::npos) << l.out;
  EXPECT_EQ(l.out.find("W: "), std::string::npos) << l.out;
}

// The same tree packed again gives the same bytes: every file, folder and
// archive entry carries the last commit's time, not the time of packing.
TEST_F(Installed, PackagingTwiceGivesTheSameBytes) {
  const fs::path again = scratch.path() / "again";
  const CommandResult p =
      run_command({std::string(ZARNOK_SOURCE_DIR) + "/tools/package", ZARNOK_BUILD_DIR, again.string()}, 240s);
  ASSERT_TRUE(p.ok()) << p.out << p.err;
  for (const fs::path& first : {deb_path(), tarball_path()}) {
    const fs::path second = again / first.filename();
    ASSERT_TRUE(fs::exists(second)) << second;
    EXPECT_TRUE(test::read_file(first) == test::read_file(second)) << first.filename() << " differs between two runs";
  }
  // Not by chance two runs in one second: the entries carry the commit's time.
  const CommandResult commit = run_command({"/usr/bin/git", "-C", ZARNOK_SOURCE_DIR, "log", "-1", "--format=%ct"});
  if (!commit.ok()) GTEST_SKIP() << "not a git checkout: " << commit.err;
  const std::time_t epoch = std::stol(commit.out);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::gmtime(&epoch));
  const CommandResult list = run_command(
      {"/usr/bin/env", "TZ=UTC", "/bin/tar", "--list", "--verbose", "--full-time", "-zf", tarball_path().string()});
  ASSERT_TRUE(list.ok()) << list.err;
  std::istringstream lines(list.out);
  int entries = 0;
  for (std::string line; std::getline(lines, line); ++entries) EXPECT_NE(line.find(when), std::string::npos) << line;
  EXPECT_GT(entries, 10);
}

TEST_F(Installed, ArchiveIsOneSelfContainedFolderThatRunsFromAnywhere) {
  const fs::path games = scratch.path() / "games";
  fs::create_directory(games);
  const CommandResult x = untar(tarball_path(), games);
  ASSERT_TRUE(x.ok()) << tarball_path() << ": " << x.err;
  ASSERT_EQ(std::distance(fs::directory_iterator(games), fs::directory_iterator()), 1);
  const fs::path folder = games / "zarnok";
  for (const std::string& f : layout) EXPECT_TRUE(fs::is_regular_file(folder / f)) << f;
  EXPECT_TRUE(executable(folder / "zarnok")) << "the launcher";
  // The archive's copy updates itself: no package manager's mark in it.
  EXPECT_FALSE(fs::exists(folder / "share/zarnok/package-managed"));

  // Moved after unpacking, as players do: the launcher finds its folder anew.
  fs::rename(folder, games / "Zarnok 9");
  start(games / "Zarnok 9/zarnok");
  if (HasFatalFailure()) return;
  const bool drawn = wait_for_arena(*x_, *window_, 40s);
  if (!drawn) x_->capture(*window_).save_png(std::string(ZARNOK_SCREENSHOT_DIR) + "/zarnok-archive-install.png");
  ASSERT_TRUE(drawn) << "the arena never appeared; " << client_.stderr_text();
  EXPECT_GT(box_width_near_top(x_->capture(*window_)), 270) << "the whole box, from the real rectangle";
}

}  // namespace
}  // namespace zk::e2e
