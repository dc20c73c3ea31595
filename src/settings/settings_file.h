// The player's settings file: `zarnok/settings.ini` under $XDG_CONFIG_HOME, or
// under ~/.config without it. Lines of `key=value`; the audio keeps its volume
// there, the player's profile its name. Read leniently (a missing file, a bad line or an unknown key leaves the
// default), written whole to a temporary file then renamed over the old one, so
// a crash mid-write never leaves half a file; keys it does not know are kept.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zk {

// Where the file lives, from the environment; none without a home.
std::optional<std::filesystem::path> settings_path();

class SettingsFile {
 public:
  // The file's keys; an unreadable or missing file reads as empty.
  static SettingsFile read(const std::filesystem::path& path);

  std::optional<std::string> get(const std::string& key) const;
  void set(const std::string& key, const std::string& value);
  // Writes every key, creating the folder if needed.
  Result<void> write(const std::filesystem::path& path) const;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace zk
