// What the packaging tests share: the packages tools/package built, commands
// run to their end, and an installed client started from "/" on a private Xvfb.
#pragma once

#include "client_fixture.h"
#include "support/process/process.h"
#include "support/sandbox/sandbox.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zk::e2e {

struct CommandResult {
  std::optional<ExitStatus> status;  // empty: still running at the limit (then killed)
  std::string out, err;
  bool ok() const { return status && status->exited && status->code == 0; }
};

// Runs `argv` (argv[0] a path) to its end, at most `limit`.
inline CommandResult run_command(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  Process p = Process::start(argv);
  CommandResult r;
  r.status = p.wait(limit);
  r.out = p.stdout_text();
  r.err = p.stderr_text();
  return r;
}

inline std::string package_version() {
  std::string v = test::read_file(ZARNOK_VERSION_FILE);
  while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
  return v;
}

inline std::filesystem::path tarball_path() {
  return std::filesystem::path(ZARNOK_PACKAGES_DIR) / ("zarnok-" + package_version() + "-linux-x86_64.tar.gz");
}

// The one .deb of this version in the packages folder (its name carries the architecture).
inline std::filesystem::path deb_path() {
  for (const auto& e : std::filesystem::directory_iterator(ZARNOK_PACKAGES_DIR)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("zarnok_" + package_version() + "_") && name.ends_with(".deb")) return e.path();
  }
  return {};
}

// Unpacks `tarball` into the existing `dest` with the system's tar, as a player would.
inline CommandResult untar(const std::filesystem::path& tarball, const std::filesystem::path& dest) {
  return run_command({"/bin/tar", "-xzf", tarball.string(), "-C", dest.string()});
}

// Starts `program` with "/" as its working directory, so that nothing is found
// relative to where the test runs.
inline Process start_from_root(const std::filesystem::path& program, const std::string& display,
                               std::map<std::string, std::string> env = {}) {
  for (auto& [k, v] : windowed_env(display)) env.emplace(k, v);
  return Process::start({"/bin/sh", "-c", "cd / && exec \"$0\"", program.string()}, env);
}

// Waits until the arena's box 1 is drawn in `window` (the assets were found and loaded).
inline bool wait_for_arena(XClient& x, XWindow window, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (near(x.capture(window).at(928, 72), box_colour)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The width in pixels of box 1 a few rows below its top edge, measured from
// (928, 72), which lies inside it wherever the camera glides at the start: the
// whole box (288 px) with the real rectangle texture, much less with a round one.
inline int box_width_near_top(const Screenshot& s) {
  int top = 72;
  while (top > 0 && near(s.at(928, top - 1), box_colour)) --top;
  const int row = top + 4;
  int left = 928, right = 928;
  while (left > 0 && near(s.at(left - 1, row), box_colour)) --left;
  while (right < s.width - 1 && near(s.at(right + 1, row), box_colour)) ++right;
  return near(s.at(928, row), box_colour) ? right - left + 1 : 0;
}

}  // namespace zk::e2e
