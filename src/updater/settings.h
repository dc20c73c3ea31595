// Where the updater looks and what it touches. Production uses the fixed values
// (overridable at build time by the ZARNOK_UPDATE_* CMake cache settings);
// tests pass their own.
#pragma once

#include <filesystem>
#include <string>

namespace zk {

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
};

// The compiled-in settings: UPDATE_BASE_URL, "/Applications/", "Zarnok.app",
// the system trust store, "sleep 1; open {}".
UpdaterSettings default_updater_settings();

std::string version_url(const UpdaterSettings& settings);
std::string archive_url(const UpdaterSettings& settings);
std::filesystem::path installed_bundle_path(const UpdaterSettings& settings);

}  // namespace zk
