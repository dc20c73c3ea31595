#include "update_thread/settings.h"

#include <string_view>

#include "base/executable_path.h"
#include "update_thread/build_settings.h"
#include "update_thread/detail/install.h"
#include "update_thread/detail/signature.h"

namespace zk {

namespace fs = std::filesystem;

namespace {
std::string or_default(std::string_view configured, std::string_view fixed) {
  return std::string(configured.empty() ? fixed : configured);
}

#if defined(__x86_64__)
constexpr const char* linux_arch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* linux_arch = "aarch64";
#else
constexpr const char* linux_arch = "unknown";
#endif

void common_settings(UpdaterSettings& s) {
  s.base_url = build::update_base_url;
  s.ca_file = build::update_ca_file;
  s.public_key = build::update_public_key;
}

// `<folder>/bin/<exe>` with the launcher `<folder>/zarnok` beside bin/; or, in
// the middle of a swap, a folder that a recovery record names (the install
// itself while nothing is at its place, or its parked old copy).
std::optional<fs::path> self_contained_folder(const fs::path& executable) {
  const fs::path bin = executable.parent_path();
  if (bin.filename() != "bin") return std::nullopt;
  const fs::path folder = bin.parent_path();
  std::error_code ec;
  if (auto recorded = recorded_bundle_name(folder.parent_path(), folder.filename().string()))
    return folder.parent_path() / *recorded;
  if (!fs::is_regular_file(folder / "zarnok", ec)) return std::nullopt;
  return folder;
}
}  // namespace

UpdaterSettings macos_updater_settings() {
  UpdaterSettings s;
  common_settings(s);
  s.install_dir = or_default(build::update_install_dir, "/Applications/");
  s.bundle_name = "Zarnok.app";
  // upgrade() starts this command before it sends Exit, so the one-second sleep gives the game
  // time to quit.
  s.relaunch_command = or_default(build::update_relaunch_command, "sleep 1; open {}");
  return s;
}

UpdaterSettings linux_updater_settings(const fs::path& executable) {
  UpdaterSettings s;
  common_settings(s);
  s.archive_name = std::string("linux-") + linux_arch + ".tar.gz";
  s.archive_folder = "zarnok";
  s.required_executables = {"zarnok", "bin/zarnok"};
  s.relaunch_command = or_default(build::update_relaunch_command, "sleep 1; exec {}/zarnok");
  std::error_code ec;
  if (auto data = installed_data_dir(executable); data && fs::exists(*data / package_managed_marker, ec)) {
    s.package_managed = true;
  } else if (auto folder = self_contained_folder(executable)) {
    s.install_dir = folder->parent_path();
    s.bundle_name = folder->filename().string();
  }
  if (!s.package_managed && *build::update_install_dir) {
    s.install_dir = build::update_install_dir;
    s.bundle_name = "zarnok";
  }
  return s;
}

UpdaterSettings default_updater_settings() {
#if defined(__APPLE__)
  return macos_updater_settings();
#else
  // No executable path: no install to replace, but version checks still work.
  return linux_updater_settings(executable_path().value_or(fs::path()));
#endif
}

Result<void> check_updater_settings(const UpdaterSettings& settings) {
  if (!settings.public_key.empty() && !decode_public_key(settings.public_key))
    return Error{"the update public key built into this copy is not a base64 Ed25519 key; no update can be checked"};
  return {};
}

// base_url must not end in a slash, as the path appended here starts with one.
std::string version_url(const UpdaterSettings& settings) { return settings.base_url + "/releases/latest/version"; }

std::string archive_url(const UpdaterSettings& settings) {
  return settings.base_url + "/releases/latest/" + settings.archive_name;
}

std::string signature_url(const UpdaterSettings& settings) { return archive_url(settings) + ".sig"; }

fs::path installed_bundle_path(const UpdaterSettings& settings) { return settings.install_dir / settings.bundle_name; }

std::string archive_folder(const UpdaterSettings& settings) {
  // The macOS settings leave archive_folder unset, so there the archive is expected to hold
  // Zarnok.app itself.
  return settings.archive_folder.empty() ? settings.bundle_name : settings.archive_folder;
}

}  // namespace zk
