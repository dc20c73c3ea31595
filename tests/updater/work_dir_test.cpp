// Work directories in the temporary directory: a failed update removes its own
// (see hostile_update_test), and a fresh start removes what a killed run left,
// but only what is provably an earlier Zarnok update's, never through a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "base/log_capture.h"
#include "support/updater/updater_fixture.h"
#include "update_thread/detail/work_dir.h"
#include "update_thread/update_thread.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// Disk space the tree holds, counted as the system counts it, links not followed.
std::uint64_t allocated_bytes(const fs::path& root) {
  struct stat st {};
  std::uint64_t total = ::lstat(root.c_str(), &st) == 0 ? std::uint64_t(st.st_blocks) * 512 : 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (::lstat(e.path().c_str(), &st) == 0) total += std::uint64_t(st.st_blocks) * 512;
  return total;
}

// A work directory as a killed update leaves it: its lock gone with the process.
fs::path leftover(const fs::path& temp_dir, size_t download_bytes) {
  std::error_code ec;
  fs::path dir = create_work_directory(temp_dir, ec).path;
  EXPECT_FALSE(ec) << ec.message();
  write_file(dir / "macos.tar.gz", incompressible(download_bytes));
  return dir;
}

TEST_F(UpdaterFixture, StartRemovesOnlyLeftoverWorkDirectoriesAndSaysWhatItFreed) {
  // Two leftovers, one with a half-unpacked bundle: a read-only directory and
  // links that lead outside, which the deletion must not follow.
  const fs::path a = leftover(temp_dir, 1 << 20);
  const fs::path b = leftover(temp_dir, 2 << 20);
  fs::create_directories(b / "unpacked/Zarnok.app/Contents");
  write_file(b / "unpacked/Zarnok.app/Contents/version", "half\n");
  fs::create_directory_symlink(outside_dir, b / "unpacked/Zarnok.app/out");
  fs::create_symlink(outside_dir / "keep.txt", b / "unpacked/Zarnok.app/keep.txt");
  fs::permissions(b / "unpacked/Zarnok.app", fs::perms(0500));
  const std::uint64_t leftover_bytes = allocated_bytes(a) + allocated_bytes(b);

  // What must stay: an update still running in another client (its marker
  // locked), a directory named like ours without the marker, a marked one
  // with another name, and a link named like ours to a marked directory.
  std::error_code ec;
  const WorkDirectory running = create_work_directory(temp_dir, ec);
  ASSERT_FALSE(ec) << ec.message();
  const fs::path unmarked = temp_dir / random_hex_name(32);
  fs::create_directory(unmarked);
  write_file(unmarked / "data", "someone else's\n");
  const fs::path other_name = temp_dir / "zarnok-cache";
  fs::create_directory(other_name);
  write_file(other_name / work_marker_name, "");
  fs::create_directory(outside_dir / "marked");
  write_file(outside_dir / "marked" / work_marker_name, "");
  write_file(outside_dir / "marked" / "data", "outside\n");
  const fs::path link = temp_dir / random_hex_name(32);
  fs::create_directory_symlink(outside_dir / "marked", link);
  // Marked and named like ours, but another user's: never ours to delete.
  fs::path foreign;
  if (::geteuid() == 0) {
    foreign = leftover(temp_dir, 100);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  }
  const TreeSnapshot outside_before = outside_snapshot();

  log::Capture logged;
  auto ends = start_update_thread(settings);
  ends.requests.send(UpdaterMessage::check_for_updates);
  ASSERT_TRUE(ends.reports.recv_timeout(std::chrono::seconds(30))) << "no version answer after the start";

  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  for (const fs::path& kept : {running.path, unmarked, other_name, link})
    EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
  if (!foreign.empty()) {
    EXPECT_TRUE(fs::exists(foreign / "macos.tar.gz"));
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(outside_snapshot(), outside_before);
  EXPECT_EQ(read_file(outside_dir / "marked" / "data"), "outside\n");

  const std::string expected = "updater: removed 2 leftover work folders (" + human_size(leftover_bytes) + ")";
  const auto lines = logged.texts(log::Level::info);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << expected;
}

// An update killed between the work folder's mkdir and its marker leaves an
// empty folder, or one holding only the marker not yet named; the next start
// removes both, but not one whose pending marker a running update holds.
TEST_F(UpdaterFixture, StartRemovesFoldersKilledBeforeTheirMarker) {
  const fs::path empty = temp_dir / random_hex_name(32);
  fs::create_directory(empty);
  const fs::path pending = temp_dir / random_hex_name(32);
  fs::create_directory(pending);
  write_file(pending / pending_marker_name, "");
  const fs::path held = temp_dir / random_hex_name(32);
  fs::create_directory(held);
  write_file(held / pending_marker_name, "");
  FileHandle lock(::open((held / pending_marker_name).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(lock.is_open());
  ASSERT_EQ(::flock(lock.fd(), LOCK_EX), 0);

  log::Capture logged;
  auto ends = start_update_thread(settings);
  ends.requests.send(UpdaterMessage::check_for_updates);
  ASSERT_TRUE(ends.reports.recv_timeout(std::chrono::seconds(30))) << "no version answer after the start";
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_FALSE(fs::exists(pending));
  EXPECT_TRUE(fs::exists(held / pending_marker_name));
  const auto lines = logged.texts(log::Level::info);
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& t) { return t.rfind("updater: removed 2 leftover work folders (", 0) == 0; }),
      1)
      << ::testing::PrintToString(lines);
}

TEST_F(UpdaterFixture, StartWithNothingLeftOverSaysNothing) {
  log::Capture logged;
  auto ends = start_update_thread(settings);
  ends.requests.send(UpdaterMessage::check_for_updates);
  ASSERT_TRUE(ends.reports.recv_timeout(std::chrono::seconds(30)));
  for (const auto& l : logged.lines()) EXPECT_EQ(l.text.find("work folder"), std::string::npos) << l.text;
}

TEST(HumanSize, Table) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},        {1023, "1023 bytes"},    {1024, "1.0 KiB"},
      {3u << 20, "3.0 MiB"}, {1181116006, "1.1 GiB"}, {std::uint64_t{5} << 40, "5.0 TiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(human_size(bytes), text) << bytes;
}

}  // namespace
}  // namespace zk::test
