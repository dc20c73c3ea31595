// tools/pack-update as a release uses it: both flavours' archives, signatures and
// the version file from one command, and the archives it must refuse.
#include "packaging_fixture.h"
#include "support/sandbox/sandbox.h"
#include "support/archive/tar_gz_builder.h"

#include <gtest/gtest.h>

namespace zk::e2e {
namespace {

namespace fs = std::filesystem;

// This is the script in the source tree, run as a separate process, so the tests see just its exit
// status, its output and the files it leaves.
const std::string tool = std::string(ZARNOK_SOURCE_DIR) + "/tools/pack-update";

class PackUpdate : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without a key or the
  // app folder.
  void SetUp() override {
    const CommandResult k = run_command({tool, "--new-key", key.string()});
    ASSERT_TRUE(k.ok()) << k.err;
    fs::create_directories(app / "Contents");
    test::write_file(app / "Contents/version", "10\n");
  }
  fs::path write_archive(const std::string& name, const std::string& bytes) {
    test::write_file(box.path() / name, bytes);
    return box.path() / name;
  }
  // `top` is a parameter so that the refusal test can build the same tree under a wrong name:
  // folder("Zarnok.app") holds Zarnok.app/zarnok and Zarnok.app/bin/zarnok.
  static std::string folder(const std::string& top) {
    test::TarGzBuilder b;
    b.dir(top).file(top + "/zarnok", "#!/bin/sh\n", 0755).dir(top + "/bin").file(top + "/bin/zarnok", "x", 0755);
    return b.finish();
  }

  // `box` must stay declared before the paths below: members are initialised in declaration order,
  // and each path calls box.path().
  test::Sandbox box;
  fs::path key = box.path() / "key.pem", app = box.path() / "mac/Zarnok.app", site = box.path() / "site";
};

TEST_F(PackUpdate, OneCommandWritesEverythingTheServerServes) {
  const fs::path linux_archive = write_archive("zarnok-10-linux-x86_64.tar.gz", folder("zarnok"));
  const CommandResult r =
      run_command({tool, "10", site.string(), "--key", key.string(), linux_archive.string(), app.string()});
  ASSERT_TRUE(r.ok()) << r.out << r.err;
  const fs::path latest = site / "releases/latest";
  EXPECT_EQ(test::read_file(latest / "version"), "10\n");
  // The self-contained archive is served as it is.
  EXPECT_EQ(test::read_file(latest / "linux-x86_64.tar.gz"), test::read_file(linux_archive));
  // The size is exact, so a signature written as text would fail: 64 bytes in base64 take 88
  // characters.
  EXPECT_EQ(fs::file_size(latest / "linux-x86_64.tar.gz.sig"), 64u);
  EXPECT_EQ(fs::file_size(latest / "macos.tar.gz.sig"), 64u);
  const CommandResult t = run_command({"/bin/tar", "-tzf", (latest / "macos.tar.gz").string()});
  EXPECT_NE(t.out.find("Zarnok.app/Contents/version"), std::string::npos) << t.out;

  // Without a key, no signature is left from an earlier run.
  const CommandResult u = run_command({tool, "10", site.string(), linux_archive.string()});
  ASSERT_TRUE(u.ok()) << u.err;
  // The second run writes to the same `site`, where the signed run left this file, so it can be
  // gone only if the tool removed it.
  EXPECT_FALSE(fs::exists(latest / "linux-x86_64.tar.gz.sig"));
}

TEST_F(PackUpdate, RefusesWhatAClientCouldNotUseAndWritesNothing) {
  struct Bad {
    const char* name;
    std::string file;
    std::string bytes;
    const char* says;
  };
  // Each input has one fault. The first holds the same good folder as the test above, so only the
  // 9 in its file name disagrees with the 10 on the command line.
  const std::vector<Bad> bad = {
      // Clients compare versions as text: version 9 served as "10" would be offered for ever.
      {"other_version", "zarnok-9-linux-x86_64.tar.gz", folder("zarnok"), "holds version 9"},
      {"other_folder", "zarnok-10-linux-x86_64.tar.gz", folder("Zarnok.app"), "not a self-contained"},
      {"no_launcher", "zarnok-10-linux-x86_64.tar.gz",
       [] {
         // The same tree as folder("zarnok") but without the top-level zarnok/zarnok.
         test::TarGzBuilder b;
         b.dir("zarnok").dir("zarnok/bin").file("zarnok/bin/zarnok", "x", 0755);
         return b.finish();
       }(),
       "not a self-contained"},
      {"unknown_input", "zarnok.zip", "PK", "neither"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    const fs::path input = write_archive(b.file, b.bytes);
    const CommandResult r = run_command({tool, "10", site.string(), "--key", key.string(), input.string()});
    // ok() is also false for a command killed at the time limit, so without this check a hang
    // would pass as a refusal.
    ASSERT_TRUE(r.status);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    // All cases share one `site`, so a file written by one case also fails those after it; the
    // first failure reported names the culprit.
    EXPECT_FALSE(fs::exists(site / "releases/latest/version"));
    EXPECT_FALSE(fs::exists(site / "releases/latest/linux-x86_64.tar.gz"));
    fs::remove(input);
  }
}

}  // namespace
}  // namespace zk::e2e
