// An update stopped dead at each step (as by SIGKILL: no clean-up runs after the
// stop), then a fresh start: the install directory must hold exactly one
// complete bundle, byte-identical to the old or the new one, and nothing else;
// the temporary directory holds nothing of the stopped update.
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/log_capture.h"
#include "support/archive/tar_gz_builder.h"
#include "support/sandbox/sandbox.h"
#include "support/updater/updater_fixture.h"
#include "update_thread/detail/install.h"
#include "update_thread/detail/unpack.h"
#include "update_thread/detail/upgrade.h"
#include "update_thread/update_thread.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// Thrown by the step hook: unwinds out of the update without any of its own
// failure handling, leaving the disk as a kill at that point would.
struct Stopped {};

enum class Swap { atomic, fallback };
enum class Layout { same_volume, staging };  // staging: install directory on another file system
enum class Expect { old_bundle, new_bundle };

struct KillCase {
  const char* name;
  InstallStep stop_at;
  Swap swap;
  Layout layout;
  Expect bundle;
  const char* recovery_log;   // one recovery line holds this; "" for no recovery at all
  size_t recovery_lines = 1;  // all recovery lines (one per thing recovered)
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

const KillCase kill_cases[] = {
    {"AfterDownload", InstallStep::downloaded, Swap::atomic, Layout::same_volume, Expect::old_bundle, ""},
    {"MidUnpack", InstallStep::unpacking, Swap::atomic, Layout::same_volume, Expect::old_bundle, ""},
    {"AfterUnpack", InstallStep::unpacked, Swap::atomic, Layout::same_volume, Expect::old_bundle, ""},
    {"AfterSwap", InstallStep::swapped, Swap::atomic, Layout::same_volume, Expect::new_bundle, ""},
    {"MidDeleteOfOldCopy", InstallStep::deleting_old, Swap::atomic, Layout::same_volume, Expect::new_bundle, ""},
    {"FallbackAfterUnpack", InstallStep::unpacked, Swap::fallback, Layout::same_volume, Expect::old_bundle, ""},
    {"FallbackAfterFirstRename", InstallStep::first_rename, Swap::fallback, Layout::same_volume, Expect::old_bundle,
     "restored"},
    {"FallbackAfterSwap", InstallStep::swapped, Swap::fallback, Layout::same_volume, Expect::new_bundle,
     "removed leftover old bundle"},
    {"FallbackMidDeleteOfOldCopy", InstallStep::deleting_old, Swap::fallback, Layout::same_volume, Expect::new_bundle,
     "removed leftover old bundle"},
    {"StagingMidUnpack", InstallStep::unpacking, Swap::atomic, Layout::staging, Expect::old_bundle,
     "removed stale staging directory"},
    {"StagingAfterUnpack", InstallStep::unpacked, Swap::atomic, Layout::staging, Expect::old_bundle,
     "removed stale staging directory"},
    {"StagingAfterSwap", InstallStep::swapped, Swap::atomic, Layout::staging, Expect::new_bundle,
     "removed stale staging directory"},
    {"StagingMidDeleteOfOldCopy", InstallStep::deleting_old, Swap::atomic, Layout::staging, Expect::new_bundle,
     "removed stale staging directory"},
    {"StagingFallbackAfterFirstRename", InstallStep::first_rename, Swap::fallback, Layout::staging, Expect::old_bundle,
     "restored", 2},
};

// What the new bundle looks like once unpacked, from the archive itself.
TreeSnapshot expected_new_bundle() {
  Sandbox box;
  const fs::path archive = box.path() / "a.tar.gz";
  write_file(archive, new_bundle_archive());
  fs::create_directory(box.path() / "root");
  Result<void> s = unpack_tar_gz(archive, box.path() / "root");
  EXPECT_TRUE(s.ok()) << s.error().message;
  return snapshot(box.path() / "root" / "Zarnok.app");
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

size_t lines_containing(const std::vector<log::Line>& lines, std::string_view part) {
  return size_t(std::count_if(lines.begin(), lines.end(),
                              [&](const log::Line& l) { return l.text.find(part) != std::string::npos; }));
}

class CrashRecovery : public UpdaterFixture, public ::testing::WithParamInterface<KillCase> {};

TEST_P(CrashRecovery, FreshStartLeavesOneCompleteBundle) {
  const KillCase& c = GetParam();
  if (c.layout == Layout::staging) {
    std::string why;
    if (!mount_small_tmpfs(install_dir, 4 << 20, &why)) GTEST_SKIP() << why;
  }
  install_old_bundle();
  const TreeSnapshot old_bundle = snapshot(bundle());
  const TreeSnapshot new_bundle = expected_new_bundle();
  ASSERT_NE(old_bundle, new_bundle);
  server->set_archive({200, new_bundle_archive()});

  UpdaterSettings stopping = settings;
  stopping.atomic_swap = c.swap == Swap::atomic;
  std::vector<std::string> at_stop;
  stopping.on_step = [&](InstallStep s) {
    if (s != c.stop_at) return;
    at_stop = names_in(install_dir);
    throw Stopped{};
  };
  auto [tx, rx] = channel<UpdaterClientMessage>();
  EXPECT_THROW((void)upgrade(tx, stopping), Stopped);
  ASSERT_FALSE(at_stop.empty()) << "the update never reached the step";
  const bool parked_at_stop = std::any_of(at_stop.begin(), at_stop.end(), [](const std::string& n) {
    return n.rfind(parked_prefix("Zarnok.app"), 0) == 0;
  });
  // The exchange never parks the old bundle beside the new one; the fallback does.
  if (c.stop_at == InstallStep::swapped) {
    EXPECT_EQ(parked_at_stop, c.swap == Swap::fallback) << c.name;
  }

  // A fresh start: the update thread recovers before it answers its first check.
  log::Capture logged;
  auto ends = start_update_thread(settings);
  ends.requests.send(UpdaterMessage::check_for_updates);
  auto answer = ends.reports.recv_timeout(std::chrono::seconds(30));
  ASSERT_TRUE(answer) << "no version answer after the restart";
  EXPECT_EQ(*answer.value, UpdaterClientMessage(LatestVersion{"1.0"}));

  EXPECT_EQ(names_in(install_dir), std::vector<std::string>{"Zarnok.app"});
  EXPECT_EQ(snapshot(bundle()), c.bundle == Expect::old_bundle ? old_bundle : new_bundle);
  const auto lines = logged.lines();
  // The stopped update's work directory (its download, maybe a half-unpacked
  // bundle) is gone too, with one line saying what that freed.
  EXPECT_TRUE(fs::is_empty(temp_dir)) << fs::directory_iterator(temp_dir)->path();
  const size_t work_lines = lines_containing(lines, "leftover work folder");
  EXPECT_EQ(work_lines, 1u);
  EXPECT_EQ(lines_containing(lines, "updater: removed 1 leftover work folder ("), 1u);
  const size_t recovery_lines = lines_containing(lines, "updater: re") - work_lines;
  if (*c.recovery_log == '\0') {
    EXPECT_EQ(recovery_lines, 0u);
  } else {
    EXPECT_EQ(recovery_lines, c.recovery_lines);
    EXPECT_EQ(lines_containing(lines, c.recovery_log), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, CrashRecovery, ::testing::ValuesIn(kill_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Without a crash, neither swap leaves anything behind and the bundle is the new one.
TEST_F(UpdaterFixture, BothSwapsInstallTheNewBundleAndLeaveNothingBeside) {
  for (bool atomic : {true, false}) {
    fs::remove_all(bundle());
    install_old_bundle();
    server->set_archive({200, new_bundle_archive()});
    settings.atomic_swap = atomic;
    auto reports = run_update();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(names_in(install_dir), std::vector<std::string>{"Zarnok.app"}) << atomic;
    EXPECT_EQ(snapshot(bundle()), expected_new_bundle()) << atomic;
    fs::remove(record_dir / "relaunch");
  }
}

}  // namespace
}  // namespace zk::test
