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

#include "updater/https_test_server.h"
#include "updater/messages.h"
#include "updater/sandbox.h"
#include "updater/settings.h"
#include "updater/test_pki.h"

namespace zk::test {

std::string describe(const UpdaterClientMessage& m);
std::string describe(const std::vector<UpdaterClientMessage>& ms);

class UpdaterFixture : public ::testing::Test {
 public:
  UpdaterFixture();

  // Puts an old Zarnok.app (a versioned file, a script, a link) in the install directory.
  void install_old_bundle();

  // Sends Update and then CheckForUpdates to a fresh update thread, and returns
  // every report up to the version answer, which marks the update as served.
  std::vector<UpdaterClientMessage> run_update();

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
};

// A typical new bundle: directories, an executable, data files, links inside;
// about 64 KiB compressed, so its download takes several blocks.
std::string new_bundle_archive();

// `size` bytes that gzip cannot shrink.
std::string incompressible(size_t size);

}  // namespace zk::test
