// The Linux flavour of the update: which install a running copy replaces (a
// self-contained folder, never a package manager's files, nothing from a build
// tree), and whole updates of such a folder through the real HTTPS server with
// the real relaunch command.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "support/app/stdout_capture.h"
#include "support/archive/tar_gz_builder.h"
#include "support/updater/updater_fixture.h"
#include "update_thread/detail/install.h"
#include "update_thread/update_thread.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

void make_executable(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  write_file(path, content);
  fs::permissions(path, fs::perms(0755));
}

// Where the program sits and what lies around it.
struct LayoutCase {
  const char* name;
  const char* executable;          // below the sandbox
  std::vector<const char*> files;  // other files below the sandbox
  const char* install_dir;         // expected, below the sandbox; "" for none
  const char* bundle_name;
  bool package_managed;
};

class LinuxLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LinuxLayouts, SettingsFollowTheInstall) {
#ifdef ZARNOK_UPDATE_DEFAULTS_OVERRIDDEN
  GTEST_SKIP() << "this build compiles another install directory in";
#endif
  const LayoutCase& c = GetParam();
  Sandbox box;
  make_executable(box.path() / c.executable, "#!/bin/sh\n");
  for (const char* f : c.files) {
    fs::create_directories((box.path() / f).parent_path());
    write_file(box.path() / f, "");
  }
  const UpdaterSettings s = linux_updater_settings(box.path() / c.executable);
  EXPECT_EQ(s.install_dir, *c.install_dir ? box.path() / c.install_dir : fs::path());
  EXPECT_EQ(s.bundle_name, c.bundle_name);
  EXPECT_EQ(s.package_managed, c.package_managed);
  EXPECT_EQ(s.archive_name, "linux-x86_64.tar.gz");
  EXPECT_EQ(archive_url(s), s.base_url + "/releases/latest/linux-x86_64.tar.gz");
  EXPECT_EQ(archive_folder(s), "zarnok");
  EXPECT_EQ(s.relaunch_command, "sleep 1; exec {}/zarnok");
}

INSTANTIATE_TEST_SUITE_P(
    Installs, LinuxLayouts,
    ::testing::Values(
        LayoutCase{"self_contained", "games/zarnok/bin/zarnok", {"games/zarnok/zarnok"}, "games", "zarnok", false},
        // Unpacked and renamed: the folder keeps the name the player gave it.
        LayoutCase{
            "renamed_folder", "games/zarnok-9/bin/zarnok", {"games/zarnok-9/zarnok"}, "games", "zarnok-9", false},
        LayoutCase{"package_manager",
                   "usr/bin/zarnok",
                   {"usr/share/zarnok/package-managed", "usr/share/zarnok/misc/circle.png"},
                   "",
                   "",
                   true},
        // Even with a launcher-like file beside bin/, the marker wins: those are the package's files.
        LayoutCase{"package_manager_first",
                   "opt/z/bin/zarnok",
                   {"opt/z/zarnok", "opt/z/share/zarnok/package-managed"},
                   "",
                   "",
                   true},
        // `cmake --install` by hand: no launcher, no marker, nothing the updater may replace.
        LayoutCase{"hand_installed", "usr/local/bin/zarnok", {"usr/local/share/zarnok/misc/circle.png"}, "", "", false},
        LayoutCase{"build_tree", "build/ci/src/bin/client/zarnok", {"build/ci/src/bin/client/zarnok.d"}, "", "", false},
        LayoutCase{
            "launcher_not_beside_bin", "games/zarnok/bin/zarnok", {"games/zarnok/bin/zarnok.sh"}, "", "", false}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Killed between the two renames of a swap: nothing is at the folder's place,
// its old copy is parked beside it. Started from either path, the copy still
// finds its install through the recovery record, and the start puts it back.
TEST(LinuxRecoveryRecord, FindsTheInstallWithoutItsLauncher) {
#ifdef ZARNOK_UPDATE_DEFAULTS_OVERRIDDEN
  GTEST_SKIP() << "this build compiles another install directory in";
#endif
  Sandbox box;
  const fs::path games = box.path() / "games";
  const std::string parked = ".zarnok.old-0123456789abcdef";
  make_executable(games / parked / "zarnok", "#!/bin/sh\n");
  make_executable(games / parked / "bin/zarnok", "#!/bin/sh\necho 1\n");
  write_file(games / ".zarnok.swap", parked + "\n");
  for (const fs::path& exe : {games / "zarnok/bin/zarnok", games / parked / "bin/zarnok"}) {
    const UpdaterSettings s = linux_updater_settings(exe);
    EXPECT_EQ(s.install_dir, games) << exe;
    EXPECT_EQ(s.bundle_name, "zarnok") << exe;
  }
  // A parked copy that the record does not name, or no record: no install.
  const std::string other = ".zarnok.old-fedcba9876543210";
  make_executable(games / other / "bin/zarnok", "#!/bin/sh\n");
  EXPECT_EQ(linux_updater_settings(games / other / "bin/zarnok").install_dir, fs::path());
  fs::remove(games / ".zarnok.swap");
  EXPECT_EQ(linux_updater_settings(games / "zarnok/bin/zarnok").install_dir, fs::path());

  write_file(games / ".zarnok.swap", parked + "\n");
  const UpdaterSettings s = linux_updater_settings(games / "zarnok/bin/zarnok");
  recover_install(s.install_dir, s.bundle_name);
  EXPECT_EQ(read_file(games / "zarnok/bin/zarnok"), "#!/bin/sh\necho 1\n");
  EXPECT_FALSE(fs::exists(games / ".zarnok.swap"));
  EXPECT_FALSE(fs::exists(games / parked));
  EXPECT_FALSE(fs::exists(games / other));  // a leftover old copy goes once the install is back
}

// A self-contained install as the archive lays it out; the launcher records
// how it was started, so the relaunch is seen running the new one.
std::string folder_archive(const std::string& version, const fs::path& record, const std::string& top = "zarnok") {
  TarGzBuilder b;
  b.dir(top, 0755)
      .file(top + "/zarnok", fmt::format("#!/bin/sh\nprintf '%s %s' {} \"$0\" > '{}'\n", version, record.string()),
            0755)
      .dir(top + "/bin", 0755)
      .file(top + "/bin/zarnok", "#!/bin/sh\necho " + version + "\n", 0755)
      .dir(top + "/share", 0755)
      .dir(top + "/share/zarnok", 0755)
      .file(top + "/share/zarnok/version", version + "\n", 0644)
      .file(top + "/share/zarnok/big.bin", incompressible(48 * 1024), 0644);
  return b.finish();
}

class LinuxUpdate : public UpdaterFixture {
 protected:
  // Version 1 unpacked as a player would, into install_dir / name.
  void install_v1(const std::string& name = "zarnok") {
    folder = install_dir / name;
    make_executable(folder / "zarnok", "#!/bin/sh\nexit 1\n");
    make_executable(folder / "bin/zarnok", "#!/bin/sh\necho 1\n");
    fs::create_directories(folder / "share/zarnok");
    write_file(folder / "share/zarnok/version", "1\n");
    UpdaterSettings flavour = linux_updater_settings(folder / "bin/zarnok");
    flavour.base_url = settings.base_url;
    flavour.ca_file = settings.ca_file;
    flavour.temp_dir = settings.temp_dir;
    settings = flavour;  // run_update_alone() uses `settings`
  }

  fs::path launch_record() const { return record_dir / "launched"; }

  // The relaunch is the real command: it waits a second, then runs the launcher.
  std::optional<std::string> wait_for_launch() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(launch_record()) && !read_file(launch_record()).empty()) return read_file(launch_record());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  fs::path folder;
};

TEST_F(LinuxUpdate, ReplacesTheFolderAndStartsTheNewLauncherFromTheSamePlace) {
#ifdef ZARNOK_UPDATE_DEFAULTS_OVERRIDDEN
  GTEST_SKIP() << "this build compiles another install directory and relaunch in";
#endif
  for (const std::string name : {"zarnok", "zarnok-1-renamed"}) {
    SCOPED_TRACE(name);
    fs::remove_all(install_dir);
    fs::create_directory(install_dir);
    fs::remove(launch_record());
    install_v1(name);
    server->set_archive({200, folder_archive("2", launch_record())});
    StdoutCapture out;
    const auto reports = update_then_check();
    EXPECT_EQ(out.finish(), "");
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::find(reports.begin(), reports.end(), UpdaterClientMessage(Exit{})) != reports.end())
        << describe(reports);
    EXPECT_EQ(read_file(folder / "share/zarnok/version"), "2\n");
    EXPECT_EQ(read_file(folder / "bin/zarnok"), "#!/bin/sh\necho 2\n");
    EXPECT_EQ(mode_of(folder / "zarnok"), 0755u);
    // Nothing beside the folder: the old copy is gone, nothing was staged there.
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(temp_dir));
    EXPECT_EQ(wait_for_launch(), "2 " + (folder / "zarnok").string());
  }
  EXPECT_EQ(server->request_log().front(), "/releases/latest/linux-x86_64.tar.gz");
}

// Every rule of the unpacking holds for this flavour too, and a refused archive
// leaves version 1 as it was.
TEST_F(LinuxUpdate, RefusedArchivesLeaveTheInstallAlone) {
#ifdef ZARNOK_UPDATE_DEFAULTS_OVERRIDDEN
  GTEST_SKIP() << "this build compiles another install directory in";
#endif
  struct Bad {
    const char* name;
    std::string archive;
    const char* says = "";  // in the error line
  };
  std::vector<Bad> bad;
  // A folder whose launcher or client cannot run would install, fail to
  // relaunch and no longer count as an install: refused before the swap.
  auto without_runnable = [](const std::function<void(TarGzBuilder&)>& launcher,
                             const std::function<void(TarGzBuilder&)>& client) {
    TarGzBuilder b;
    b.dir("zarnok", 0755).dir("zarnok/bin", 0755).dir("zarnok/share", 0755);
    launcher(b);
    client(b);
    return b.finish();
  };
  auto good_launcher = [](TarGzBuilder& b) { b.file("zarnok/zarnok", "#!/bin/sh\n", 0755); };
  auto good_client = [](TarGzBuilder& b) { b.file("zarnok/bin/zarnok", "#!/bin/sh\n", 0755); };
  bad.push_back({"launcher_missing", without_runnable([](TarGzBuilder&) {}, good_client), "zarnok/zarnok is missing"});
  bad.push_back({"launcher_not_executable",
                 without_runnable([](TarGzBuilder& b) { b.file("zarnok/zarnok", "#!/bin/sh\n", 0644); }, good_client),
                 "zarnok/zarnok is not executable"});
  bad.push_back({"launcher_a_directory",
                 without_runnable([](TarGzBuilder& b) { b.dir("zarnok/zarnok", 0755); }, good_client),
                 "zarnok/zarnok is a directory"});
  bad.push_back({"launcher_a_link",
                 without_runnable([](TarGzBuilder& b) { b.symlink("zarnok/zarnok", "bin/zarnok"); }, good_client),
                 "zarnok/zarnok is a symbolic link"});
  bad.push_back(
      {"client_missing", without_runnable(good_launcher, [](TarGzBuilder&) {}), "zarnok/bin/zarnok is missing"});
  bad.push_back({"client_not_executable",
                 without_runnable(good_launcher, [](TarGzBuilder& b) { b.file("zarnok/bin/zarnok", "x", 0600); }),
                 "zarnok/bin/zarnok is not executable"});
  bad.push_back({"macos_bundle", folder_archive("2", launch_record(), "Zarnok.app")});
  {
    TarGzBuilder b;
    b.dir("zarnok").file("zarnok/zarnok", "x", 0755).symlink("zarnok/bin", "../../outside");
    bad.push_back({"link_outside", b.finish()});
  }
  {
    TarGzBuilder b;
    b.dir("zarnok").file("zarnok/zarnok", "x", 0755).file("other/zarnok", "x", 0755);
    bad.push_back({"two_folders", b.finish()});
  }
  bad.push_back({"not_an_archive", std::string("<html>502 Bad Gateway</html>")});
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    fs::remove_all(install_dir);
    fs::create_directory(install_dir);
    install_v1();
    const TreeSnapshot before = snapshot(install_dir);
    const TreeSnapshot outside_before = outside_snapshot();
    server->set_archive({200, b.archive});
    StdoutCapture out;
    const auto reports = run_update_alone();
    const std::string printed = out.finish();
    EXPECT_EQ(printed.rfind("Autoupdate Error: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_NE(printed.find(b.says), std::string::npos) << printed;
    EXPECT_TRUE(std::find(reports.begin(), reports.end(), UpdaterClientMessage(Exit{})) == reports.end())
        << describe(reports);
    EXPECT_EQ(snapshot(install_dir), before);
    EXPECT_EQ(outside_snapshot(), outside_before);
    EXPECT_TRUE(fs::is_empty(temp_dir));
    // Still an install that can update itself.
    EXPECT_EQ(linux_updater_settings(folder / "bin/zarnok").install_dir, install_dir);
  }
}

// A package manager's copy, or a program run from a build tree, is never
// replaced: the request is refused before any download or report.
TEST_F(LinuxUpdate, PackageManagedAndUninstalledCopiesInstallNothing) {
#ifdef ZARNOK_UPDATE_DEFAULTS_OVERRIDDEN
  GTEST_SKIP() << "this build compiles another install directory in";
#endif
  const fs::path usr = install_dir / "usr";
  make_executable(usr / "bin/zarnok", "#!/bin/sh\n");
  fs::create_directories(usr / "share/zarnok");
  write_file(usr / "share/zarnok/package-managed", "");
  const fs::path build_tree = install_dir / "build/src/bin/client/zarnok";
  make_executable(build_tree, "#!/bin/sh\n");
  server->set_archive({200, folder_archive("2", launch_record())});

  struct Copy {
    const char* name;
    fs::path executable;
    const char* says;
  };
  for (const Copy& c : {Copy{"package_managed", usr / "bin/zarnok", "package manager"},
                        Copy{"build_tree", build_tree, "not an installed one"}}) {
    SCOPED_TRACE(c.name);
    settings = linux_updater_settings(c.executable);
    settings.base_url = server->base_url();
    settings.ca_file = (sandbox.path() / "ca.pem").string();
    settings.temp_dir = temp_dir;
    const TreeSnapshot before = snapshot(install_dir);
    StdoutCapture out;
    const auto reports = run_update_alone();
    const std::string printed = out.finish();
    EXPECT_TRUE(reports.empty()) << describe(reports);
    EXPECT_NE(printed.find(c.says), std::string::npos) << printed;
    EXPECT_EQ(printed.rfind("Autoupdate Error: ", 0), 0u) << printed;
    EXPECT_EQ(snapshot(install_dir), before);
  }
  EXPECT_TRUE(server->request_log().empty());
}

}  // namespace
}  // namespace zk::test
