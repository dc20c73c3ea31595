// A whole update world in a sandbox: an install directory with an old bundle,
// a work-directory parent, an "outside" directory that must never change, a
// real HTTPS server trusted through a test CA, and a relaunch command that
// records the path it was given.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/https/https_test_server.h"
#include "support/https/test_pki.h"
#include "support/sandbox/sandbox.h"
#include "update_thread/messages.h"
#include "update_thread/settings.h"

namespace zk::test {

std::string describe(const UpdaterClientMessage& m);
std::string describe(const std::vector<UpdaterClientMessage>& ms);

class UpdaterFixture : public ::testing::Test {
 public:
  UpdaterFixture();
  ~UpdaterFixture() override;

  // Puts an old Zarnok.app (a versioned file, a script, a link) in the install directory.
  void install_old_bundle();

  // Sends Update and then CheckForUpdates to a fresh update thread, and returns
  // every report up to the version answer, which marks the update as served.
  std::vector<UpdaterClientMessage> run_update();
  // The same without waiting for the relaunch record: the update, then a
  // version check that marks it served; every report until the check's answer.
  std::vector<UpdaterClientMessage> update_then_check();

  // Sends only Update to a fresh update thread, lets the thread end, and returns
  // every report it sent (for servers that also fail the version check).
  std::vector<UpdaterClientMessage> run_update_alone();

  // Mounts a tmpfs of `bytes` over `dir` (root only); unmounted when the test
  // ends. False, with the reason in *why, where mounting is impossible.
  bool mount_small_tmpfs(const std::filesystem::path& dir, size_t bytes, std::string* why);

  // The path the relaunch command was given, once it has run (bounded wait).
  std::optional<std::string> recorded_relaunch(std::chrono::seconds timeout = std::chrono::seconds(10)) const;

  // Everything in the sandbox except the install and work-directory parents
  // (and the relaunch record).
  TreeSnapshot outside_snapshot() const;

  std::filesystem::path bundle() const { return settings.install_dir / "Zarnok.app"; }

  Sandbox sandbox;
  std::filesystem::path install_dir, temp_dir, outside_dir, record_dir;
  KeyAndCert ca;
  std::unique_ptr<HttpsTestServer> server;
  UpdaterSettings settings;
  std::vector<std::filesystem::path> mounts;
};

// A typical new bundle: directories, an executable, data files, links inside;
// about 64 KiB compressed, so its download takes several blocks.
std::string new_bundle_archive();

// `size` bytes that gzip cannot shrink.
std::string incompressible(size_t size);

}  // namespace zk::test
