// Where the updater looks and what it touches. Production uses the fixed values
// (overridable at build time by the ZARNOK_UPDATE_* CMake cache settings);
// tests pass their own.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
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

// Two flavours of one update, differing only in these settings:
//
//   flavour        archive_name          archive_folder  installed at                  relaunch
//   macOS          macos.tar.gz          Zarnok.app      /Applications/Zarnok.app      sleep 1; open {}
//   Linux archive  linux-<arch>.tar.gz   zarnok          the folder holding the        sleep 1; exec {}/zarnok
//                                                        launcher of the running copy
//
// A Linux copy installed by the package manager updates through it: the update
// thread then installs nothing (package_managed).
struct UpdaterSettings {
  // Scheme and host of the update server, https only, no trailing slash.
  std::string base_url;
  // The installed bundle is install_dir / bundle_name; empty install_dir: this
  // copy is no install the updater may replace (a build tree's program).
  std::filesystem::path install_dir;
  std::string bundle_name;
  // The archive below /releases/latest/ and the one folder at its top, which
  // becomes install_dir / bundle_name (empty: bundle_name).
  std::string archive_name = "macos.tar.gz";
  std::string archive_folder;
  // Installed by the package manager, which owns every file: never replaced here.
  bool package_managed = false;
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
  // Test seam: when not 0, the one-step exchange answers this errno instead of
  // running, as a file system without it does (a FUSE mount answers EINVAL).
  int exchange_errno = 0;
  // Files the unpacked bundle must hold as regular, executable files (relative
  // to it) before anything is swapped: the Linux folder's launcher and client.
  std::vector<std::string> required_executables;
  // Test seam: called at each InstallStep of an update; production leaves it empty.
  std::function<void(InstallStep)> on_step;
};

// The compiled-in settings: UPDATE_BASE_URL, the system trust store, and the
// flavour of the system built for: on macOS "/Applications/", "Zarnok.app",
// "sleep 1; open {}"; on Linux the running copy's own install (see below).
UpdaterSettings default_updater_settings();

// The macOS flavour, whatever the system.
UpdaterSettings macos_updater_settings();

// The Linux flavour for the program at `executable`: a self-contained install
// (`<folder>/zarnok` launcher beside `<folder>/bin/`) is replaced as a whole;
// `<prefix>/share/zarnok/package-managed` marks a package manager's copy; any
// other place (a build tree) leaves install_dir empty. An update killed between
// the two renames of the fallback swap leaves no launcher at `<folder>`: the
// recovery record beside it (see recovery_record_name) still names the install,
// whether the program is started from `<folder>` or from the parked old copy.
UpdaterSettings linux_updater_settings(const std::filesystem::path& executable);

// The marker the .deb installs in share/zarnok.
inline constexpr const char* package_managed_marker = "package-managed";

// Refuses settings no update can succeed with (a malformed public key), so
// that they are reported when read, before anything is downloaded.
Result<void> check_updater_settings(const UpdaterSettings& settings);

std::string version_url(const UpdaterSettings& settings);
std::string archive_url(const UpdaterSettings& settings);
std::string signature_url(const UpdaterSettings& settings);
std::filesystem::path installed_bundle_path(const UpdaterSettings& settings);
// archive_folder, or bundle_name when that is empty.
std::string archive_folder(const UpdaterSettings& settings);

}  // namespace zk
