#include "update_thread/settings.h"

#include <string_view>

#include "update_thread/build_settings.h"

namespace zk {

namespace {
std::string or_default(std::string_view configured, std::string_view fixed) {
  return std::string(configured.empty() ? fixed : configured);
}
}  // namespace

UpdaterSettings default_updater_settings() {
  UpdaterSettings s;
  s.base_url = build::update_base_url;
  s.install_dir = or_default(build::update_install_dir, "/Applications/");
  s.bundle_name = "Zarnok.app";
  s.ca_file = build::update_ca_file;
  s.relaunch_command = or_default(build::update_relaunch_command, "sleep 1; open {}");
  s.public_key = build::update_public_key;
  return s;
}

std::string version_url(const UpdaterSettings& settings) { return settings.base_url + "/releases/latest/version"; }

std::string archive_url(const UpdaterSettings& settings) { return settings.base_url + "/releases/latest/macos.tar.gz"; }

std::string signature_url(const UpdaterSettings& settings) { return archive_url(settings) + ".sig"; }

std::filesystem::path installed_bundle_path(const UpdaterSettings& settings) {
  return settings.install_dir / settings.bundle_name;
}

}  // namespace zk
