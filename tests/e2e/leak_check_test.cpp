// The sanitizer run's leak check reaches the windowed binaries: the engine demo
// in a real window loses bytes on purpose (--leak), and LeakSanitizer must
// report exactly that leak through the third-party suppressions the
// real-window tests use; the same run without the switch reports nothing.
#include "support/process/process.h"
#include "support/x11/x_client.h"
#include "support/x11/xvfb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZARNOK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARNOK_TEST_ASAN 1
#endif
#endif

namespace zk::e2e {
namespace {

using namespace std::chrono_literals;

TEST(LeakCheck, AWindowedChildsLeakIsReportedAndNothingElse) {
#ifndef ZARNOK_TEST_ASAN
  GTEST_SKIP() << "built without AddressSanitizer: there is no leak check to observe (the asan preset runs this)";
#else
  struct Case {
    const char* what;
    std::vector<std::string> extra_args;
    bool leak_expected;
  } cases[] = {
      {"no leak", {}, false},
      {"4242 bytes lost on purpose", {"--leak", "4242"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto xvfb = Xvfb::start(error);
    ASSERT_TRUE(xvfb) << error;
    XClient x(xvfb->display());
    ASSERT_TRUE(x.connected());
    std::vector<std::string> argv{ZARNOK_DEMO_PATH};
    argv.insert(argv.end(), c.extra_args.begin(), c.extra_args.end());
    Process demo = Process::start(argv, windowed_env(xvfb->display()));
    ASSERT_TRUE(demo.running());
    auto window = x.wait_for_window("Zarnok (", 30s);
    ASSERT_TRUE(window) << "no window; stderr: " << demo.stderr_text();
    // The scene is up: the startup systems, the leak among them, have run.
    ASSERT_TRUE(demo.wait_for_output("sprites ready", 30s)) << demo.stderr_text();
    x.request_close(*window);
    // The leak check and its symbolisation run after the window closes.
    auto status = demo.wait(60s);
    ASSERT_TRUE(status) << "still running 60 s after the close request";
    const std::string err = demo.stderr_text();
    const bool reported = err.find("ERROR: LeakSanitizer: detected memory leaks") != std::string::npos;
    const bool clean_exit = status->exited && status->code == 0;
    EXPECT_EQ(reported, c.leak_expected) << err;
    EXPECT_EQ(clean_exit, !c.leak_expected) << "exited " << status->exited << " code " << status->code << "\n" << err;
    if (c.leak_expected) {
      EXPECT_NE(err.find("Direct leak of 4242 byte(s) in 1 object(s)"), std::string::npos) << err;
      // Only our own leak: every third-party one stays suppressed.
      EXPECT_NE(err.find("SUMMARY: AddressSanitizer: 4242 byte(s) leaked in 1 allocation(s)."), std::string::npos)
          << err;
    }
  }
#endif
}

}  // namespace
}  // namespace zk::e2e
