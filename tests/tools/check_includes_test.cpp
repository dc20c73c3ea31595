// The include check against small trees: a clean one passes, and each kind of
// undeclared include is named with its file and line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct CheckRun {
  int status = -1;
  std::string out;
};

class CheckIncludes : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zk-check-includes-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    // base <- engine <- game; a test links game; the binary links game.
    write("graph.txt",
          "zarnok_base STATIC_LIBRARY src/base \n"
          "zarnok_engine STATIC_LIBRARY src/engine zarnok_base\n"
          "zarnok_game STATIC_LIBRARY src/game zarnok_engine\n"
          "game STATIC_LIBRARY src/bin/game zarnok_game\n"
          "game_test EXECUTABLE tests/game zarnok_game\n");
    write("src/base/log.h", "#pragma once\n");
    write("src/engine/world.h", "#pragma once\n#include \"base/log.h\"\n");
    write("src/engine/world.cpp", "#include \"engine/world.h\"\n#include \"engine/detail/pool.h\"\n");
    write("src/engine/detail/pool.h", "#pragma once\n");
    write("src/engine/engine.h", "#pragma once\n#include \"engine/world.h\"\n");
    write("src/game/tank.cpp", "#include \"game/tank.h\"\n#include \"engine/world.h\"\n#include <vector>\n");
    write("src/game/tank.h", "#pragma once\n");
    write("src/bin/game/main.cpp", "#include \"game/tank.h\"\n");
    write("tests/game/helper.h", "#pragma once\n");
    // Tests may reach private headers of what they link, through other targets too.
    write("tests/game/tank_test.cpp",
          "#include \"game/helper.h\"\n#include \"engine/detail/pool.h\"\n#include \"base/log.h\"\n"
          "#include \"engine/engine.h\"\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << text;
  }

  CheckRun check() {
    const std::string command =
        std::string(ZK_CHECK_INCLUDES_EXE) + " " + (root_ / "graph.txt").string() + " " + root_.string() + " 2>&1";
    CheckRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.out += buffer.data();
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  fs::path root_;
};

TEST_F(CheckIncludes, DeclaredIncludesPass) {
  const CheckRun run = check();
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("all declared"), std::string::npos) << run.out;
}

TEST_F(CheckIncludes, EachUndeclaredIncludeIsNamed) {
  struct Case {
    const char* file;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      // Upward: the lower layer reaches into one that depends on it.
      {"src/engine/app.cpp", "#include \"engine/world.h\"\n#include \"game/tank.h\"\n",
       "src/engine/app.cpp:2: \"game/tank.h\" is in zarnok_game, which zarnok_engine does not link"},
      // Only through another target: game links engine, not base.
      {"src/game/log_user.cpp", "#include \"base/log.h\"\n",
       "src/game/log_user.cpp:1: \"base/log.h\" is in zarnok_base, which zarnok_game does not link"},
      // A private header of a linked target.
      {"src/game/pool_user.cpp", "  #  include \"engine/detail/pool.h\"\n",
       "src/game/pool_user.cpp:1: \"engine/detail/pool.h\" is private to zarnok_engine"},
      // A public header handing its own private one to every includer.
      {"src/engine/view.h", "#pragma once\n#include \"engine/detail/pool.h\"\n",
       "src/engine/view.h:2: \"engine/detail/pool.h\" is private: a public header must not include it"},
      // The umbrella header in library code, though the target links the engine.
      {"src/game/umbrella_user.cpp", "#include \"engine/engine.h\"\n",
       "src/game/umbrella_user.cpp:1: \"engine/engine.h\" is for tests and benchmarks; include the headers used"},
      // A test reaching past what it links.
      {"tests/game/main_test.cpp", "#include \"bin/game/main.h\"\n",
       "tests/game/main_test.cpp:1: \"bin/game/main.h\" is in game, which game_test does not link"},
  };
  write("src/bin/game/main.h", "#pragma once\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write(c.file, c.text);
    const CheckRun run = check();
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("include check: 1 undeclared include(s)"), std::string::npos) << run.out;
    fs::remove(root_ / c.file);
  }
}

TEST_F(CheckIncludes, AHeaderOutsideEveryTargetIsAFault) {
  write("src/loose/thing.h", "#pragma once\n");
  write("src/game/loose_user.cpp", "#include \"loose/thing.h\"\n");
  const CheckRun run = check();
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("\"loose/thing.h\" belongs to no library target"), std::string::npos) << run.out;
}

}  // namespace
