// The real binaries when they cannot start: the library returns the error, and
// main alone prints it on one line with the binary's prefix and exits non-zero.
#include "support/net/loopback_port.h"
#include "support/process/process.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace zk::e2e {
namespace {

using namespace std::chrono_literals;

struct Case {
  std::string what;
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
  int code;
  std::string line;  // a regular expression for the whole line on standard error (printable text)
};

void run_case(const Case& c) {
  SCOPED_TRACE(c.what);
  // A windowed child's sanitizer settings (the display library's own leak is
  // suppressed there), with the case's own variables on top.
  std::map<std::string, std::string> env = windowed_env("");
  for (const auto& [name, value] : c.env) env[name] = value;
  Process p = Process::start(c.argv, env);
  auto status = p.wait(20s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(status->exited) << "killed by signal " << status->code;
  EXPECT_EQ(status->code, c.code);
  const std::string err = p.stderr_text();
  EXPECT_TRUE(std::regex_search(err, std::regex("(^|\n)" + c.line + "\n"))) << err;
  std::printf("%s: %s", c.what.c_str(), err.c_str());
}

TEST(StartFailure, TheClientWithoutADisplaySaysWhyAndExitsWithOne) {
  // A display number with no server behind it.
  int n = 4242;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) ++n;
  const std::string display = ":" + std::to_string(n);
  const Case cases[] = {
      {"DISPLAY unset",
       {ZARNOK_CLIENT_PATH},
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}},
       1,
       "zarnok: cannot open a window: no display \\(DISPLAY is not set\\)[^\n]*"},
      {"DISPLAY with no server",
       {ZARNOK_CLIENT_PATH},
       {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}},
       1,
       "zarnok: cannot open a window: no display server answers at DISPLAY=" + display + "[^\n]*"},
      {"a video driver that cannot start",
       {ZARNOK_CLIENT_PATH},
       {{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}},
       1,
       "zarnok: cannot open a window: [ -~]*x11[ -~]*"},
  };
  for (const Case& c : cases) run_case(c);
}

TEST(StartFailure, TheDevServerNamesTheAddressItCannotUse) {
  LoopbackUdpPort taken;
  ASSERT_NE(taken.port(), 0);
  const std::string address = "127.0.0.1:" + std::to_string(taken.port());
  const Case cases[] = {
      {"address in use",
       {ZARNOK_PLAIN_SERVER_PATH, address},
       {},
       1,
       "zarnok-plain-server: cannot bind " + std::regex_replace(address, std::regex("\\."), "\\.") +
           ": Address already in use"},
      {"not an address",
       {ZARNOK_PLAIN_SERVER_PATH, "localhost"},
       {},
       2,
       "zarnok-plain-server: not an address \\(host:port or \\[v6\\]:port\\): localhost"},
  };
  for (const Case& c : cases) run_case(c);
}

}  // namespace
}  // namespace zk::e2e
