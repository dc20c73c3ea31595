// The sound files and the settings file: what is read from disk, leniently.
#include "audio/settings.h"
#include "audio/wav.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zk {
namespace {

namespace fs = std::filesystem;

// Sounds are encoded and decoded in memory, while settings go through real files in a scratch
// folder that the fixture makes and removes for each test. Malformed sound data must give either
// an error or the samples that are really there, and a malformed volume must give the default. The
// last test changes the process environment and puts it back.
TEST(Wav, WhatIsWrittenReadsBackWithinOneStep) {
  Sound s;
  s.rate = 22050;
  // 2.0 lies outside the sample range and must come back as 1.0, so the comparison below clamps
  // the input first.
  s.samples = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f, 0.25f};
  const auto back = decode_wav(encode_wav(s));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->rate, 22050);
  ASSERT_EQ(back->samples.size(), s.samples.size());
  for (size_t i = 0; i < s.samples.size(); ++i)
    EXPECT_NEAR(back->samples[i], std::clamp(s.samples[i], -1.0f, 1.0f), 1.0f / 16000.0f) << i;
}

TEST(Wav, BrokenFilesAreRefusedOrCutNeverReadPastTheirEnd) {
  Sound s;
  s.rate = 8000;
  s.samples.assign(100, 0.5f);
  const std::vector<uint8_t> good = encode_wav(s);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    size_t samples;
  };
  // The full file is 44 header bytes plus 100 two-byte samples, 244 in all. Cutting 50 leaves 150
  // data bytes, so 75 samples, although the header still announces 100.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 50);  // 25 samples short
  std::vector<uint8_t> not_pcm = good;
  not_pcm[20] = 3;  // float format
  std::vector<uint8_t> huge_chunk = good;
  // Sizes are little-endian, so these bytes read as 0x7FFFFFFF.
  huge_chunk[16] = 0xFF, huge_chunk[17] = 0xFF, huge_chunk[18] = 0xFF, huge_chunk[19] = 0x7F;  // fmt claims 2 GB
  const Case cases[] = {
      {"empty", {}, false, 0},
      {"not RIFF", std::vector<uint8_t>(good.size(), 'x'), false, 0},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 44), true, 0},
      {"truncated samples", truncated, true, 75},
      {"float samples", not_pcm, false, 0},
      {"a chunk larger than the file", huge_chunk, false, 0},
  };
  for (const Case& c : cases) {
    const auto r = decode_wav(c.bytes);
    EXPECT_EQ(bool(r), c.ok) << c.what;
    if (r && c.ok) {
      EXPECT_EQ(r->samples.size(), c.samples) << c.what;
    }
  }
}

class SettingsDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("zarnok-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& text) {
    const fs::path p = dir_ / "settings.ini";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // caller reads it.
    std::ofstream(p) << text;
    return p;
  }
  fs::path dir_;
};

TEST_F(SettingsDir, TheVolumeIsReadLeniently) {
  struct Case {
    const char* text;
    float volume;
  };
  // Spaces and a carriage return around the value are ignored, but trailing junk rejects the whole
  // number: 0.5x gives the default, not 0.5.
  const Case cases[] = {
      {"volume=0.25\n", 0.25f},
      {"  volume =  0.5  \r\n", 0.5f},
      {"name=Ana\nvolume=1\n", 1.0f},
      {"volume=3\n", 1.0f},   // clamped
      {"volume=-1\n", 0.0f},  // clamped
      {"volume=loud\n", default_volume},
      {"volume=0.5x\n", default_volume},
      {"volume=nan\n", default_volume},
      {"# volume=0.1\n", default_volume},
      {"garbage without an equals sign\n", default_volume},
      {"", default_volume},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(read_volume(SettingsFile::read(write(c.text))), c.volume) << c.text;
  EXPECT_FLOAT_EQ(read_volume(SettingsFile::read(dir_ / "missing.ini")), default_volume);
}

TEST_F(SettingsDir, WritingReplacesTheFileWholeKeepsOtherKeysAndLeavesNoTemporaryFile) {
  const fs::path p = dir_ / "zarnok" / "settings.ini";  // the folder is made
  {
    SettingsFile f;
    f.set("name", "Ana");
    f.set("volume", "0.10");
    ASSERT_TRUE(f.write(p));
  }
  // Starting again from disk means that name can only survive the second write if read kept a key
  // that set_volume never touches.
  SettingsFile f = SettingsFile::read(p);
  set_volume(f, 0.6f);
  ASSERT_TRUE(f.write(p));
  const SettingsFile back = SettingsFile::read(p);
  EXPECT_FLOAT_EQ(read_volume(back), 0.6f);
  EXPECT_EQ(back.get("name"), "Ana");
  size_t files = 0;
  // A temporary file left beside settings.ini would make this 2.
  for (const auto& e : fs::directory_iterator(p.parent_path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

TEST_F(SettingsDir, AFolderThatCannotBeWrittenIsAnErrorNotACrash) {
  // A regular file in the path stops folder creation even for root, which permission bits would
  // not.
  const fs::path blocker = write("a file where the folder should be");
  SettingsFile f;
  set_volume(f, 0.5f);
  const auto r = f.write(blocker / "zarnok" / "settings.ini");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message.empty());
}

TEST(SettingsPath, XdgConfigHomeFirstThenHomeDotConfig) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // Copied before the first setenv, which may invalidate what getenv returned; afterwards the old
  // pointers are only tested for null.
  const std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  ::setenv("HOME", "/home/ana", 1);
  EXPECT_EQ(settings_path(), fs::path("/tmp/cfg/zarnok/settings.ini"));
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_EQ(settings_path(), fs::path("/home/ana/.config/zarnok/settings.ini"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(settings_path(), fs::path("/home/ana/.config/zarnok/settings.ini"));
  ::unsetenv("HOME");
  EXPECT_EQ(settings_path(), std::nullopt);
  // Both variables are unset by now, so one that was absent at the start simply stays absent.
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace zk
