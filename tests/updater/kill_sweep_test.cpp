// A real kill at every point of an update: the update runs in a process of its
// own under strace, which sends it SIGKILL on entering its n-th call of one
// kind that changes the file system (mkdir, rename, unlink, rmdir, link, a
// flush, a mode or a time), for each kind and n = 1, 2, ... until an update
// gets through untouched. After each kill a fresh start
// (the update thread, with the settings a copy at the install's own path reads)
// must find exactly one complete install, old or new, nothing beside it, and
// nothing left in the temporary directory. Both flavours, on a file system that
// exchanges two folders in one step and on one that answers EINVAL to it (a
// FUSE mount: emulated with the exchange's test seam), with the install on the
// work directory's volume and on another (staging beside the install).
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>

#include "support/archive/tar_gz_builder.h"
#include "support/process/process.h"
#include "support/updater/updater_fixture.h"
#include "update_thread/detail/unpack.h"
#include "update_thread/detail/work_dir.h"
#include "update_thread/update_thread.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;
using e2e::ExitStatus;
using e2e::Process;

constexpr const char* strace_path = "/usr/bin/strace";
// Every call by which an update changes what a directory holds, and those that
// set what a file holds or shows (flushes, modes, times) between them.
// strace counts each kind of call on its own, so each kind is swept in turn.
constexpr const char* kill_calls[] = {"mkdir",    "mkdirat",   "rename", "renameat", "renameat2", "unlink",
                                      "unlinkat", "rmdir",     "link",   "linkat",   "symlink",   "symlinkat",
                                      "fsync",    "fdatasync", "fchmod", "fchmodat", "utimensat"};

enum class Flavour { linux_folder, macos_bundle };
enum class Layout { same_volume, staging };

struct SweepCase {
  const char* name;
  Flavour flavour;
  bool exchange;  // false: the file system answers EINVAL to a one-step exchange
  Layout layout;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

std::string linux_archive(const std::string& version) {
  TarGzBuilder b;
  b.dir("zarnok", 0755)
      .file("zarnok/zarnok", "#!/bin/sh\nexec \"$(dirname \"$0\")/bin/zarnok\"\n", 0755)
      .dir("zarnok/bin", 0755)
      .file("zarnok/bin/zarnok", "#!/bin/sh\necho " + version + "\n", 0755)
      .dir("zarnok/share", 0755)
      .dir("zarnok/share/zarnok", 0755)
      .file("zarnok/share/zarnok/version", version + "\n", 0644)
      .file("zarnok/share/zarnok/big.bin", incompressible(32 * 1024), 0644)
      .symlink("zarnok/share/zarnok/current", "version");
  return b.finish();
}

// The installed macOS bundle, with fixed times so that every sweep point starts from the same bytes.
std::string old_macos_archive() {
  TarGzBuilder b;
  b.dir("Zarnok.app", 0755)
      .dir("Zarnok.app/Contents", 0755)
      .dir("Zarnok.app/Contents/MacOS", 0755)
      .file("Zarnok.app/Contents/version", "old\n", 0644)
      .file("Zarnok.app/Contents/MacOS/zarnok", "#!/bin/sh\necho old\n", 0755)
      .symlink("Zarnok.app/Contents/current", "MacOS/zarnok");
  return b.finish();
}

// What `archive` unpacks to: the one folder at its top, as the updater lays it out.
TreeSnapshot unpacked(const std::string& archive, const std::string& folder) {
  Sandbox box;
  write_file(box.path() / "a.tar.gz", archive);
  fs::create_directory(box.path() / "root");
  Result<void> s = unpack_tar_gz(box.path() / "a.tar.gz", box.path() / "root");
  EXPECT_TRUE(s.ok()) << s.error().message;
  return snapshot(box.path() / "root" / folder);
}

// The entries in which two trees differ, by name only (a bundle's bytes would flood the log).
std::string differing(const TreeSnapshot& a, const TreeSnapshot& b) {
  std::string out;
  for (const auto& [name, value] : a)
    if (auto it = b.find(name); it == b.end() || it->second != value)
      out += " " + name + (value.size() < 80 ? "=" + value : "") +
             (it != b.end() && it->second.size() < 80 ? " vs " + it->second : "");
  for (const auto& [name, value] : b)
    if (!a.count(name)) out += " +" + name;
  return out;
}

// The environment of an update run under strace: LeakSanitizer cannot work in a
// traced process (an ASan build's helper would fail at its exit), so it is off there.
std::map<std::string, std::string> traced_env() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0"}};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class KillSweep : public UpdaterFixture, public ::testing::WithParamInterface<SweepCase> {
 protected:
  bool is_linux() const { return GetParam().flavour == Flavour::linux_folder; }
  std::string bundle_name() const { return is_linux() ? "zarnok" : "Zarnok.app"; }
  fs::path installed() const { return install_dir / bundle_name(); }
  // The program a player starts: the folder's own client (Linux).
  fs::path executable() const { return installed() / "bin/zarnok"; }

  void install_old() {
    for (const auto& e : fs::directory_iterator(install_dir)) fs::remove_all(e.path());
    Sandbox box;
    write_file(box.path() / "v1.tar.gz", is_linux() ? linux_archive("1") : old_macos_archive());
    Result<void> s = unpack_tar_gz(box.path() / "v1.tar.gz", install_dir);
    ASSERT_TRUE(s.ok()) << s.error().message;
  }

  // The update, killed on entering its n-th call of kill_calls; the exit status
  // of the update's process (strace ends with it, by the same signal).
  std::optional<ExitStatus> killed_update(const char* call, int n) {
    std::vector<std::string> argv = {strace_path,
                                     "-f",
                                     "-qq",
                                     "-o",
                                     "/dev/null",
                                     fmt::format("-etrace={}", call),
                                     fmt::format("-einject={}:signal=KILL:when={}", call, n),
                                     ZARNOK_UPDATE_ONCE_PATH,
                                     is_linux() ? "linux" : "macos",
                                     is_linux() ? executable().string() : install_dir.string(),
                                     settings.base_url,
                                     settings.ca_file,
                                     temp_dir.string()};
    if (!GetParam().exchange) argv.push_back("no-exchange");
    Process p = Process::start(argv, traced_env());
    std::optional<ExitStatus> status = p.wait(std::chrono::seconds(60));
    if (status && status->exited && status->code != 0) ADD_FAILURE() << "the update failed: " << p.stderr_text();
    return status;
  }

  // A fresh start, as the player's next launch makes it: the settings that the
  // copy at the install's own path reads, then the update thread's start-up.
  void fresh_start() {
    UpdaterSettings s = settings;
    if (is_linux()) {
      s = linux_updater_settings(executable());
      s.base_url = settings.base_url;
      s.ca_file = settings.ca_file;
      s.temp_dir = settings.temp_dir;
      ASSERT_EQ(s.install_dir, install_dir) << "the start does not find the install";
    }
    auto ends = start_update_thread(s);
    ends.requests.send(UpdaterMessage::check_for_updates);
    ASSERT_TRUE(ends.reports.recv_timeout(std::chrono::seconds(30))) << "no version answer after the restart";
  }
};

TEST_P(KillSweep, EveryKillLeavesOneCompleteInstall) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "no thread is involved in a kill; the plain and ASan passes run the sweep";
#endif
#ifdef ZARNOK_UPDATE_DEFAULTS_OVERRIDDEN
  if (is_linux()) GTEST_SKIP() << "this build compiles another install directory in";
#endif
  if (!fs::exists(strace_path)) GTEST_SKIP() << "strace is not installed (scripts/install-deps installs it)";
  const SweepCase& c = GetParam();
  if (c.layout == Layout::staging) {
    std::string why;
    if (!mount_small_tmpfs(install_dir, 8 << 20, &why)) GTEST_SKIP() << why;
  }
  const std::string archive = is_linux() ? linux_archive("2") : new_bundle_archive();
  server->set_archive({200, archive});
  install_old();
  const TreeSnapshot old_tree = snapshot(installed());
  const TreeSnapshot new_tree = unpacked(archive, bundle_name());
  ASSERT_NE(old_tree, new_tree);

  int old_count = 0, new_count = 0, broken = 0, points = 0;
  for (const char* call : kill_calls) {
    for (int n = 1; n < 400; ++n) {
      SCOPED_TRACE(fmt::format("killed at {} number {}", call, n));
      install_old();
      if (HasFatalFailure()) return;
      const std::optional<ExitStatus> status = killed_update(call, n);
      ASSERT_TRUE(status) << "the update did not end";
      if (status->exited) {
        // Fewer calls than n: the whole update ran. It must have installed the new copy.
        EXPECT_EQ(status->code, 0);
        EXPECT_TRUE(snapshot(installed()) == new_tree) << differing(snapshot(installed()), new_tree);
        break;
      }
      ASSERT_EQ(status->code, SIGKILL);
      ++points;
      fresh_start();
      if (HasFatalFailure()) return;
      const std::vector<std::string> names = names_in(install_dir);
      const bool one = names == std::vector<std::string>{bundle_name()};
      const TreeSnapshot now = fs::exists(installed()) ? snapshot(installed()) : TreeSnapshot{};
      if (one && now == old_tree) {
        ++old_count;
      } else if (one && now == new_tree) {
        ++new_count;
      } else {
        ++broken;
        ADD_FAILURE() << "after recovery the install folder holds " << ::testing::PrintToString(names)
                      << "; differing from the old copy:" << differing(now, old_tree)
                      << "; from the new:" << differing(now, new_tree);
      }
      EXPECT_TRUE(fs::is_empty(temp_dir)) << fs::directory_iterator(temp_dir)->path();
      if (is_linux()) {
        EXPECT_EQ(linux_updater_settings(executable()).install_dir, install_dir) << "no longer counts as installed";
      }
    }
  }
  // A sweep that killed nothing, or never saw both outcomes, proved nothing.
  EXPECT_GT(old_count, 0);
  EXPECT_GT(new_count, 0);
  EXPECT_EQ(broken, 0);
  std::cout << fmt::format("kill sweep {}: {} points, {} old, {} new, {} broken\n", c.name, points, old_count,
                           new_count, broken);
  RecordProperty("points", points);
}

INSTANTIATE_TEST_SUITE_P(
    Updates, KillSweep,
    ::testing::Values(SweepCase{"LinuxExchange", Flavour::linux_folder, true, Layout::same_volume},
                      SweepCase{"LinuxNoExchange", Flavour::linux_folder, false, Layout::same_volume},
                      SweepCase{"LinuxStagingExchange", Flavour::linux_folder, true, Layout::staging},
                      SweepCase{"LinuxStagingNoExchange", Flavour::linux_folder, false, Layout::staging},
                      SweepCase{"MacosExchange", Flavour::macos_bundle, true, Layout::same_volume},
                      SweepCase{"MacosNoExchange", Flavour::macos_bundle, false, Layout::same_volume},
                      SweepCase{"MacosStagingNoExchange", Flavour::macos_bundle, false, Layout::staging}),
    [](const auto& p) { return std::string(p.param.name); });

// A file system that keeps a deleted file while it is open (FUSE renames it to
// .fuse_hidden...) cannot remove a folder whose marker is deleted while its
// lock is held. Seen in the update's own system calls: the marker's last
// descriptor is closed before the marker is unlinked, after an update that
// installs and after one that is refused.
TEST_F(UpdaterFixture, TheMarkerIsClosedBeforeItIsRemoved) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the plain and ASan passes run it";
#endif
  if (!fs::exists(strace_path)) GTEST_SKIP() << "strace is not installed (scripts/install-deps installs it)";
  TarGzBuilder refused;
  refused.dir("Zarnok.app").file("Zarnok.app/version", "x\n").special("Zarnok.app/pipe", AE_IFIFO);
  for (const auto& [name, archive] : {std::pair<const char*, std::string>{"installed", new_bundle_archive()},
                                      std::pair<const char*, std::string>{"refused", refused.finish()}}) {
    SCOPED_TRACE(name);
    fs::remove_all(bundle());
    install_old_bundle();
    server->set_archive({200, archive});
    const fs::path trace = sandbox.path() / "trace.txt";
    Process p = Process::start(
        {strace_path, "-f", "-qq", "-y", "-o", trace.string(), "-etrace=openat,close,unlinkat", ZARNOK_UPDATE_ONCE_PATH,
         "macos", install_dir.string(), settings.base_url, settings.ca_file, temp_dir.string()},
        traced_env());
    const std::optional<ExitStatus> status = p.wait(std::chrono::seconds(60));
    ASSERT_TRUE(status && status->exited) << p.stderr_text();
    EXPECT_EQ(status->code, std::string(name) == "installed" ? 0 : 1) << p.stderr_text();
    std::istringstream lines(read_file(trace));
    int line_number = 0, last_close = -1, unlinked = -1;
    for (std::string line; std::getline(lines, line); ++line_number) {
      if (line.find("close(") != std::string::npos &&
          line.find(std::string("/") + work_marker_name) != std::string::npos)
        last_close = line_number;
      if (line.find("unlinkat(") != std::string::npos &&
          line.find(fmt::format("\"{}\"", work_marker_name)) != std::string::npos)
        unlinked = line_number;
    }
    ASSERT_GE(unlinked, 0) << "the marker was never removed";
    ASSERT_GE(last_close, 0) << "the marker was never closed";
    EXPECT_LT(last_close, unlinked) << "the marker was removed while still open";
    EXPECT_TRUE(fs::is_empty(temp_dir));
  }
}

}  // namespace
}  // namespace zk::test
