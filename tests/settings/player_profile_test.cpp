// The name the Player window keeps: cut to what a name can take while typed,
// kept cleaned when the edit ends, beside the audio's volume in the same file,
// and read back leniently.
#include "settings/player_profile.h"
#include "audio/plugin.h"
#include "audio/settings.h"
#include "messages/player_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zk {
namespace {

namespace fs = std::filesystem;

// Each test works in a directory named after the process id, so test processes running side by
// side do not share a settings file. SetUp only clears that directory: until write() or the code
// under test creates it, file_ and its parents do not exist.
class PlayerProfileFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zarnok-profile-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    file_ = dir_ / "zarnok" / "settings.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& text) {
    // An ofstream creates a file but no directories, so the parent comes first. The stream
    // truncates and closes within its own statement, so each call replaces the whole text before
    // the next read.
    fs::create_directories(file_.parent_path());
    std::ofstream(file_) << text;
  }
  fs::path dir_, file_;
};

TEST_F(PlayerProfileFile, TheNameIsKeptWhenTheEditEndsBesideTheVolume) {
  write("volume=0.30\n# the player's\nunknown=kept\n");
  PlayerProfile profile = load_player_profile(file_);
  EXPECT_EQ(profile.name, "") << "none yet";
  ASSERT_TRUE(apply_player_name(profile, "  Ann", false));
  EXPECT_EQ(profile.name, "  Ann") << "the field's text, as typed";
  EXPECT_EQ(read_player_name(SettingsFile::read(file_)), "") << "nothing written mid-edit";
  // The last argument says whether the edit has ended; only with true does the name reach the
  // file, trimmed of the spaces the field still shows.
  ASSERT_TRUE(apply_player_name(profile, "  Ann ", true));
  const SettingsFile back = SettingsFile::read(file_);
  EXPECT_EQ(back.get("name"), "Ann") << "kept cleaned";
  EXPECT_FLOAT_EQ(read_volume(back), 0.30f) << "the audio's key as it was";
  EXPECT_EQ(back.get("unknown"), "kept");
  EXPECT_EQ(load_player_profile(file_).name, "Ann") << "loaded at the next start";
  // The volume saved afterwards keeps the name.
  AudioControls controls;
  // The volume is saved by the audio's own code, so this catches a save that rewrites the file
  // with its own key alone.
  controls.settings_file = file_;
  ASSERT_TRUE(apply_volume(controls, 0.5f, true));
  EXPECT_EQ(load_player_profile(file_).name, "Ann");
}

TEST_F(PlayerProfileFile, WhatTheFileHoldsIsReadAsANameOrNone) {
  struct Case {
    const char* text;
    const char* name;
  };
  // The value starts after the first '=', so "a=b" survives. A control character, a text direction
  // override, bytes that are not UTF-8 or 17 characters make the whole name empty; it is not
  // shortened or repaired.
  const Case cases[] = {
      {"name=Ann\n", "Ann"},
      {"name =  Ann  \n", "Ann"},
      {"name=a=b\n", "a=b"},
      {"name=\x1b[2J\n", ""},
      {"name=a\xe2\x80\xae"
       "b\n",
       ""},
      {"name=\xff\xfe\n", ""},
      {"name=12345678901234567\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write(c.text);
    EXPECT_EQ(load_player_profile(file_).name, c.name);
  }
  EXPECT_EQ(load_player_profile(dir_ / "missing.ini").name, "");
  EXPECT_EQ(load_player_profile(std::nullopt).name, "");
}

TEST_F(PlayerProfileFile, AHostileNameTypedIsCutToANamesBytesAndKeptAsNone) {
  PlayerProfile profile{"", file_};
  // 4 KB of a two-byte character: cut on a character's boundary.
  std::string long_name;
  // 2048 characters of two bytes make 4096 bytes, so an odd size after the cut would mean a split
  // character.
  for (int i = 0; i < 2048; ++i) long_name += "\xc3\xa9";
  ASSERT_TRUE(apply_player_name(profile, long_name, true));
  EXPECT_LE(profile.name.size(), max_player_name_bytes);
  EXPECT_EQ(profile.name.size() % 2, 0u) << "never half a character";
  EXPECT_EQ(SettingsFile::read(file_).get("name"), "") << "longer than a name: none kept";
  // A line break cannot make a second key of the file.
  ASSERT_TRUE(apply_player_name(profile, "Ann\nvolume=1.0", true));
  EXPECT_EQ(SettingsFile::read(file_).get("name"), "");
  // Written as typed, the text after the line break would be read back as a volume line.
  EXPECT_FALSE(SettingsFile::read(file_).get("volume"));
}

TEST(PlayerProfile, WithoutAFileNothingIsKeptAndNothingFails) {
  PlayerProfile profile;
  ASSERT_TRUE(apply_player_name(profile, "Ann", true));
  EXPECT_EQ(profile.name, "Ann");
}

}  // namespace
}  // namespace zk
