// PlayerProfile: who the player is to a server, as chosen in the Player window
// and kept in the settings file's `name` key. The field may hold anything while
// typed; what is kept and what a join carries is the name cleaned
// (messages/player_name.h), so the file always holds one printable line.
//
//   PlayerProfile profile = load_player_profile(settings_path());
//   apply_player_name(profile, typed, /*edit_finished=*/true);   // kept
#pragma once

#include "base/result.h"
#include "settings/settings_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

struct PlayerProfile {
  std::string name;                                    // as typed (at most max_player_name_bytes)
  std::optional<std::filesystem::path> settings_file;  // none: nothing is kept
};

// The name the file holds, cleaned; empty when absent or not a name.
std::string read_player_name(const SettingsFile& file);
void set_player_name(SettingsFile& file, std::string_view name);

// The profile as the settings file at `path` has it (none: a blank profile, not kept).
PlayerProfile load_player_profile(const std::optional<std::filesystem::path>& path);

// The field's text: the profile follows at once (cut to max_player_name_bytes,
// on a character's boundary); a finished edit is written to the settings file.
Result<void> apply_player_name(PlayerProfile& profile, std::string_view text, bool edit_finished);

}  // namespace zk
