#include "settings/player_profile.h"

#include "messages/player_name.h"

namespace zk {

namespace {

constexpr const char* name_key = "name";

// At most `limit` bytes, never half a UTF-8 character.
std::string_view cut(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string read_player_name(const SettingsFile& file) {
  const auto text = file.get(name_key);
  return text ? clean_player_name(*text) : std::string();
}

void set_player_name(SettingsFile& file, std::string_view name) { file.set(name_key, clean_player_name(name)); }

PlayerProfile load_player_profile(const std::optional<std::filesystem::path>& path) {
  PlayerProfile profile;
  profile.settings_file = path;
  if (path) profile.name = read_player_name(SettingsFile::read(*path));
  return profile;
}

Result<void> apply_player_name(PlayerProfile& profile, std::string_view text, bool edit_finished) {
  profile.name = std::string(cut(text, max_player_name_bytes));
  if (!edit_finished || !profile.settings_file) return {};
  // Read again first: the other keys (the volume) are written back as they are.
  SettingsFile file = SettingsFile::read(*profile.settings_file);
  set_player_name(file, profile.name);
  return file.write(*profile.settings_file);
}

}  // namespace zk
