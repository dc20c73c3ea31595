// Where the updater looks and what it touches. Production uses the fixed values
// (overridable at build time by the ZARNOK_UPDATE_* CMake cache settings);
// tests pass their own.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "update_thread/limits.h"

namespace zk {

// The points of an install at which a crash must still leave one complete bundle.
enum class InstallStep {
  downloaded,    // the archive is on disk
  unpacking,     // after the first unpacked entry
  unpacked,      // the new bundle is checked and flushed
  first_rename,  // fallback swap only: the old bundle is parked, the new not yet in
  swapped,       // the new bundle is in place
  deleting_old,  // after the first deletion inside the old copy
};

struct UpdaterSettings {
  // Scheme and host of the update server, https only, no trailing slash.
  std::string base_url;
  // The installed bundle is install_dir / bundle_name.
  std::filesystem::path install_dir;
  std::string bundle_name;
  // PEM file of trusted CAs; empty means the system trust store.
  std::string ca_file;
  // Run by /bin/sh -c after "{}" is replaced by the shell-quoted bundle path.
  std::string relaunch_command;
  // Parent of the work directory; empty means the system temporary directory.
  std::filesystem::path temp_dir;
  UpdateLimits limits;
  // Base64 of a raw 32-byte Ed25519 public key. When set, every archive must carry
  // a valid signature (<archive URL>.sig) before anything is unpacked.
  std::string public_key;
  // Swap bundles in one atomic exchange where the system has one; false forces
  // the two-rename fallback (tests of that path).
  bool atomic_swap = true;
  // Test seam: called at each InstallStep of an update; production leaves it empty.
  std::function<void(InstallStep)> on_step;
};

// The compiled-in settings: UPDATE_BASE_URL, "/Applications/", "Zarnok.app",
// the system trust store, "sleep 1; open {}".
UpdaterSettings default_updater_settings();

std::string version_url(const UpdaterSettings& settings);
std::string archive_url(const UpdaterSettings& settings);
std::string signature_url(const UpdaterSettings& settings);
std::filesystem::path installed_bundle_path(const UpdaterSettings& settings);

}  // namespace zk
