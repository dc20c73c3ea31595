// Entry paths in the archive: ".." steps skipped, leading roots dropped,
// existing files overwritten, and nothing written outside the bundle.
#include <gtest/gtest.h>

#include "support/app/stdout_capture.h"
#include "support/archive/tar_gz_builder.h"
#include "support/updater/updater_fixture.h"
#include "update_thread/detail/unpack.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// An empty relative path option means the entry is to be skipped, not that it unpacks to an empty
// path.
struct PathCase {
  const char* raw;
  std::optional<std::string> relative;
};

class RelativeEntryPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(RelativeEntryPath, NormalisesOrSkips) {
  auto rel = relative_entry_path(GetParam().raw);
  if (!GetParam().relative) {
    // The message dereferences rel, which is sound because it is evaluated just when the
    // expectation fails, that is, when rel holds a value.
    EXPECT_FALSE(rel.has_value()) << rel->string();
  } else {
    ASSERT_TRUE(rel.has_value());
    EXPECT_EQ(rel->string(), *GetParam().relative);
  }
}

// A step counts as ".." just when it is the whole component, so "..x" and "y.." survive.
// "Zarnok.app/a/.." is skipped although it would stay inside the bundle: such steps are refused,
// not resolved. Paths with nothing left once slashes and "." are dropped are skipped too.
INSTANTIATE_TEST_SUITE_P(Table, RelativeEntryPath,
                         ::testing::Values(PathCase{"Zarnok.app/Contents/x", "Zarnok.app/Contents/x"},
                                           PathCase{"/Zarnok.app/x", "Zarnok.app/x"},
                                           PathCase{"///Zarnok.app//x/", "Zarnok.app/x"},
                                           PathCase{"./Zarnok.app/./x", "Zarnok.app/x"},
                                           PathCase{"Zarnok.app/..x/y..", "Zarnok.app/..x/y.."},
                                           PathCase{"../x", std::nullopt}, PathCase{"Zarnok.app/../../x", std::nullopt},
                                           PathCase{"/..", std::nullopt}, PathCase{"Zarnok.app/a/..", std::nullopt},
                                           PathCase{"/", std::nullopt}, PathCase{"./", std::nullopt},
                                           PathCase{"", std::nullopt}));

TEST_F(UpdaterFixture, EntriesWithParentStepsAreSkippedAndTheRestInstalls) {
  install_old_bundle();
  TarGzBuilder b;
  // Good entries stand between and after the bad ones, so the test also shows that a skipped entry
  // does not end the unpacking or lose its neighbours.
  b.dir("Zarnok.app")
      .file("../escaped.txt", "out")
      .file("Zarnok.app/version", "new\n")
      .file("Zarnok.app/../../../outside/keep.txt", "pwned")
      .file("Zarnok.app/Contents/../../sneaky.txt", "pwned")
      .file("Zarnok.app/Contents/ok.txt", "ok");
  server->set_archive({200, b.finish()});
  // Taken before the update runs, to be compared with the same tree afterwards.
  const TreeSnapshot outside_before = outside_snapshot();
  StdoutCapture out;
  auto reports = run_update();
  EXPECT_EQ(out.finish(), "");
  // Guards the size() - 2 index below, which would wrap round on a shorter list.
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports[reports.size() - 2], UpdaterClientMessage(Exit{})) << describe(reports);
  EXPECT_EQ(read_file(bundle() / "version"), "new\n");
  EXPECT_EQ(read_file(bundle() / "Contents/ok.txt"), "ok");
  // Resolved, Zarnok.app/Contents/../../sneaky.txt would land beside the bundle, and
  // ../escaped.txt one level above the unpacking root.
  EXPECT_FALSE(fs::exists(install_dir / "sneaky.txt"));
  EXPECT_FALSE(fs::exists(install_dir / "escaped.txt"));
  EXPECT_FALSE(fs::exists(sandbox.path() / "escaped.txt"));
  // Counts the entries of the install directory: the bundle alone may remain, with no leftovers
  // under other names.
  EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 1);
  EXPECT_EQ(outside_snapshot(), outside_before);
}

TEST_F(UpdaterFixture, AbsoluteEntryPathsLoseTheirLeadingRoot) {
  TarGzBuilder b;
  // One and two leading slashes are both tried. The 0700 mode shows that permissions still come
  // through when the path is rewritten.
  b.dir("/Zarnok.app").file("/Zarnok.app/version", "new\n").file("//Zarnok.app/Contents/abs.txt", "abs", 0700);
  server->set_archive({200, b.finish()});
  const TreeSnapshot outside_before = outside_snapshot();
  auto reports = run_update();
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports[reports.size() - 2], UpdaterClientMessage(Exit{})) << describe(reports);
  EXPECT_EQ(read_file(bundle() / "version"), "new\n");
  EXPECT_EQ(read_file(bundle() / "Contents/abs.txt"), "abs");
  EXPECT_EQ(mode_of(bundle() / "Contents/abs.txt"), 0700u);
  // Looks at the real file system root, where an entry path taken literally would have landed.
  EXPECT_FALSE(fs::exists("/Zarnok.app"));
  EXPECT_EQ(outside_snapshot(), outside_before);
}

TEST(UnpackTarGz, LaterEntriesOverwriteEarlierOnesAndReplaceLinks) {
  Sandbox box;
  TarGzBuilder b;
  // The repeated "a" changes both content and mode, so the later entry must win on both. "b" is
  // first a link to "target", then a plain file.
  b.dir("Zarnok.app")
      .file("Zarnok.app/a", "first")
      .file("Zarnok.app/a", "second", 0600)
      .file("Zarnok.app/target", "target")
      .symlink("Zarnok.app/b", "target")
      .file("Zarnok.app/b", "replaces the link");
  write_file(box.path() / "u.tar.gz", b.finish());
  fs::create_directory(box.path() / "out");
  Result<void> s = unpack_tar_gz(box.path() / "u.tar.gz", box.path() / "out");
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_EQ(read_file(box.path() / "out/Zarnok.app/a"), "second");
  EXPECT_EQ(mode_of(box.path() / "out/Zarnok.app/a"), 0600u);
  EXPECT_FALSE(fs::is_symlink(box.path() / "out/Zarnok.app/b"));
  EXPECT_EQ(read_file(box.path() / "out/Zarnok.app/b"), "replaces the link");
  // Had "b" been written through the link, this file would now hold the replacement text.
  EXPECT_EQ(read_file(box.path() / "out/Zarnok.app/target"), "target");
}

TEST(UnpackTarGz, HardLinkInsideTheBundleIsKept) {
  Sandbox box;
  TarGzBuilder b;
  // A hard link names its target by path within the archive, unlike the symlink above, whose
  // target is relative to the link's own folder. The file comes first so that the target exists
  // when the link is made.
  b.dir("Zarnok.app").file("Zarnok.app/data", "shared", 0640).hardlink("Zarnok.app/alias", "Zarnok.app/data");
  write_file(box.path() / "u.tar.gz", b.finish());
  fs::create_directory(box.path() / "out");
  Result<void> s = unpack_tar_gz(box.path() / "u.tar.gz", box.path() / "out");
  ASSERT_TRUE(s.ok()) << s.error().message;
  // Two names for one file give a count of 2; a copy would have the same content but leave the
  // count at 1.
  EXPECT_EQ(fs::hard_link_count(box.path() / "out/Zarnok.app/data"), 2u);
  EXPECT_TRUE(fs::equivalent(box.path() / "out/Zarnok.app/data", box.path() / "out/Zarnok.app/alias"));
}

}  // namespace
}  // namespace zk::test
