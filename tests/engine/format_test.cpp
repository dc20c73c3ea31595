// Log lines, fatal messages and assertions format their arguments out of line;
// the call sites keep their checked format strings and types with their own
// formatter (entities here) still print.
#include "base/fatal.h"
#include "base/log.h"
#include "base/log_capture.h"
#include "engine/entity_format.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace zk {
namespace {

TEST(FormatTest, LogLinesFormatTheirArguments) {
  struct Case {
    log::Level level;
    std::string expected;
  };
  log::Capture cap;
  log::info("spawned {} at {:.2f}", Entity{3, 1}, 2.5);
  log::warn("{} is gone", null_entity);
  log::error("{:>8}|{:<4}|{}", "right", 7, std::string("end"));
  const Case cases[] = {
      {log::Level::info, "spawned Entity(3v1) at 2.50"},
      {log::Level::warn, "Entity(null) is gone"},
      {log::Level::error, "   right|7   |end"},
  };
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].expected);
    EXPECT_EQ(lines[i].level, cases[i].level);
    EXPECT_EQ(lines[i].text, cases[i].expected);
  }
}

TEST(FormatTest, AnAssertThatHoldsEvaluatesNoMessageArgument) {
  int evaluated = 0;
  auto counted = [&evaluated] { return ++evaluated; };
  for (int i = 0; i < 3; ++i) ZK_ASSERT(i < 3, "i = {}, call {}", i, counted());
  EXPECT_EQ(evaluated, 0);
}

TEST(FormatTestDeathTest, FailuresNameWhatWasWrong) {
  struct Case {
    void (*fail)();
    const char* message;
  };
  const Case cases[] = {
      {[] {
         fatal("{} has no {}", Entity{4, 2}, "Sprite");
       },
       "fatal error: Entity\\(4v2\\) has no Sprite"},
      {[] {
         const int lives = -1;
         ZK_ASSERT(lives >= 0, "lives went to {} for {}", lives, Entity{0, 7});
       },
       "fatal error: assertion `lives >= 0` failed: lives went to -1 for Entity\\(0v7\\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_DEATH(c.fail(), c.message);
  }
}

// The socket and update threads are never joined, and either may log before
// the game does. The process must still end cleanly: under TSan, anything the
// first log set up and exit then tears down unlocked is reported as a race.
TEST(FormatTestDeathTest, ALineLoggedFirstByAThreadNobodyJoinsLeavesACleanExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where nothing has logged yet
  EXPECT_EXIT(
      {
        static std::atomic<bool> logged{false};
        std::thread([] {
          log::warn("from a thread nobody joins");
          // Relaxed on purpose: no synchronisation may hide a race from TSan.
          logged.store(true, std::memory_order_relaxed);
        }).detach();
        while (!logged.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "warning from a thread nobody joins");
}

}  // namespace
}  // namespace zk
