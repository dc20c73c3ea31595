// Where an installed program finds what it shipped with: its own path, and the
// data folder beside its bin/ folder.
#include "base/executable_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace zk {
namespace {

namespace fs = std::filesystem;

TEST(ExecutablePath, IsThisTestProgram) {
  const auto exe = executable_path();
  ASSERT_TRUE(exe.has_value());
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(exe->filename(), "engine_tests");
  EXPECT_TRUE(fs::equivalent(*exe, "/proc/self/exe"));
}

class InstalledDataDir : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("zk-exe-path-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* d : {"usr/bin", "usr/share/zarnok", "opt/z/bin", "build/src/bin/client"})
      fs::create_directories(root / d);
    fs::create_directories(root / "opt/z/share");  // share/ without zarnok/
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(InstalledDataDir, IsShareZarnokBesideBinOrGamesOnly) {
  EXPECT_EQ(installed_data_dir(root / "usr/bin/zarnok"), root / "usr/share/zarnok");
  // Debian's place for games, beside the same share/.
  EXPECT_EQ(installed_data_dir(root / "usr/games/zarnok"), root / "usr/share/zarnok");
  EXPECT_EQ(installed_data_dir(root / "usr/sbin/zarnok"), std::nullopt);
  // Any prefix: a folder unpacked anywhere is found the same way.
  fs::create_directories(root / "home/p/games/zarnok 9/bin");
  fs::create_directories(root / "home/p/games/zarnok 9/share/zarnok");
  EXPECT_EQ(installed_data_dir(root / "home/p/games/zarnok 9/bin/zarnok"), root / "home/p/games/zarnok 9/share/zarnok");
  EXPECT_EQ(installed_data_dir(root / "opt/z/bin/zarnok"), std::nullopt);
  // A build tree's program is no install, even with a bin/ folder on its way.
  EXPECT_EQ(installed_data_dir(root / "build/src/bin/client/zarnok"), std::nullopt);
  // share/zarnok as a file is not the data folder.
  fs::create_directories(root / "srv/bin");
  fs::create_directories(root / "srv/share");
  std::ofstream(root / "srv/share/zarnok") << "x";
  EXPECT_EQ(installed_data_dir(root / "srv/bin/zarnok"), std::nullopt);
}

}  // namespace
}  // namespace zk
