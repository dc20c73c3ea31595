// A directory's mode and time are set only when unpacking ends (libarchive
// defers them until the archive is closed, so that later entries can still be
// written inside); a failure to set them is a failed unpack like any other
// write failure, not a bundle left with directories at their creation mode.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/archive/tar_gz_builder.h"
#include "support/sandbox/sandbox.h"
#include "update_thread/detail/unpack.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t locked_mtime = 1'400'000'000;

fs::path write_archive(const fs::path& dir) {
  TarGzBuilder b;
  b.dir("Zarnok.app", 0755).dir("Zarnok.app/Locked", 0500, locked_mtime).file("Zarnok.app/version", "new\n");
  const fs::path archive = dir / "a.tar.gz";
  write_file(archive, b.finish());
  return archive;
}

TEST(UnpackDirectoryFixups, ModeAndTimeAreApplied) {
  Sandbox box;
  const fs::path archive = write_archive(box.path());
  fs::create_directory(box.path() / "root");
  Result<void> s = unpack_tar_gz(archive, box.path() / "root");
  ASSERT_TRUE(s.ok()) << s.error().message;
  const fs::path locked = box.path() / "root/Zarnok.app/Locked";
  EXPECT_EQ(mode_of(locked), 0500u);
  struct stat st {};
  ASSERT_EQ(::stat(locked.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, locked_mtime);
}

TEST(UnpackDirectoryFixups, ModeOrTimeThatCannotBeSetFailsTheUnpack) {
  if (::geteuid() != 0) GTEST_SKIP() << "a read-only bind mount needs root";
  Sandbox box;
  const fs::path archive = write_archive(box.path());
  fs::create_directory(box.path() / "root");
  const fs::path locked = box.path() / "root/Zarnok.app/Locked";
  // Once its entry is written (libarchive made it 0700 to fill it), the
  // directory becomes a read-only mount: its final mode and time cannot be set.
  int entries = 0;
  std::string mount_error;
  bool mounted = false;
  Result<void> s = unpack_tar_gz(archive, box.path() / "root", {}, [&] {
    if (++entries != 2) return;
    mounted = ::mount(locked.c_str(), locked.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mounted && ::mount(nullptr, locked.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      mount_error = std::strerror(errno);
    if (!mounted) mount_error = std::strerror(errno);
  });
  const unsigned mode_left = mode_of(locked);
  if (mounted) ::umount2(locked.c_str(), MNT_DETACH);
  if (!mounted) GTEST_SKIP() << "bind mount: " << mount_error;
  ASSERT_EQ(mount_error, "");

  ASSERT_FALSE(s.ok()) << "unpacked with Zarnok.app/Locked left at mode " << std::oct << mode_left;
  EXPECT_EQ(s.error().message, "cannot write Zarnok.app/Locked/: " + std::string(std::strerror(EROFS)));
}

}  // namespace
}  // namespace zk::test

namespace zk::test {
namespace {

// What the archive asks of a mode, and what is installed: nobody but the owner
// may write, and no entry is setuid, setgid or sticky.
TEST(UnpackModes, GroupAndOtherWriteAndSpecialBitsAreMaskedOff) {
  struct Case {
    const char* path;
    bool dir;
    unsigned asked, installed;
  };
  const Case cases[] = {
      {"Zarnok.app/shared", true, 0777, 0755},    {"Zarnok.app/sticky", true, 01777, 0755},
      {"Zarnok.app/setgid", true, 02775, 0755},   {"Zarnok.app/private", true, 0700, 0700},
      {"Zarnok.app/open.txt", false, 0666, 0644}, {"Zarnok.app/group.txt", false, 0664, 0644},
      {"Zarnok.app/suid", false, 04755, 0755},    {"Zarnok.app/sgid", false, 02711, 0711},
      {"Zarnok.app/plain", false, 0644, 0644},    {"Zarnok.app/readonly", false, 0400, 0400},
  };
  TarGzBuilder b;
  b.dir("Zarnok.app", 0777);
  for (const Case& c : cases) {
    if (c.dir) b.dir(c.path, c.asked);
    else b.file(c.path, "x\n", c.asked);
  }
  Sandbox box;
  write_file(box.path() / "a.tar.gz", b.finish());
  fs::create_directory(box.path() / "root");
  Result<void> s = unpack_tar_gz(box.path() / "a.tar.gz", box.path() / "root");
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_EQ(mode_of(box.path() / "root/Zarnok.app"), 0755u);
  for (const Case& c : cases) EXPECT_EQ(mode_of(box.path() / "root" / c.path), c.installed) << c.path;
}

}  // namespace
}  // namespace zk::test
