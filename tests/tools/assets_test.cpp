// The generated art: every file the game loads, at the size and place the game
// draws it, light where it is tinted, dark where it shades, and the committed
// assets/ in step with the generator.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "art.h"

namespace zk::art {
namespace {

namespace fs = std::filesystem;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* at(int col, int row) const {
    return &rgba[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col)) * 4];
  }
};

Image load_png(const fs::path& path) {
  Image img;
  int channels = 0;
  std::uint8_t* data = stbi_load(path.c_str(), &img.width, &img.height, &channels, 4);
  if (data == nullptr) {
    ADD_FAILURE() << "cannot decode " << path;
    return img;
  }
  img.rgba.assign(data, data + static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4);
  stbi_image_free(data);
  return img;
}

// The in-process drawing of one asset; drawn once per test run.
const Image& render(const std::string& path) {
  static std::map<std::string, Image> cache;
  if (const auto it = cache.find(path); it != cache.end()) {
    return it->second;
  }
  for (const Asset& a : all_assets()) {
    if (a.path == path) {
      const Canvas c = a.draw();
      return cache[path] = Image{c.width(), c.height(), c.to_rgba8()};
    }
  }
  ADD_FAILURE() << "no asset " << path;
  return cache[path];
}

// A scratch directory for one test, removed afterwards.
class TempDir {
 public:
  TempDir()
      : path_(fs::temp_directory_path() /
              ("zk-assets-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

int run_tool(const std::string& args) {
  const std::string cmd = std::string("'") + ZK_MAKE_ASSETS_EXE + "' " + args + " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Expected {
  const char* path;
  int width;
  int height;
};

// Every image the game loads by path, with the pixel size it is drawn from.
const Expected kExpected[] = {
    {"tank/assault/body_accent.png", 256, 256},
    {"tank/assault/body_dark.png", 256, 256},
    {"tank/assault/gun_accent.png", 256, 256},
    {"tank/assault/gun_dark.png", 256, 256},
    {"tank/heavy/turret_dark.png", 256, 256},
    {"tank/heavy/gun_1_accent.png", 256, 256},
    {"tank/heavy/gun_1_dark.png", 256, 256},
    {"tank/heavy/gun_2_accent.png", 256, 256},
    {"tank/heavy/gun_2_dark.png", 256, 256},
    {"misc/rectangle.png", 64, 64},
    {"misc/circle.png", 128, 128},
    {"bullets/small_bullet.png", 48, 140},
    {"ui/ui-nine-slice.png", 768, 768},
};

TEST(Assets, TheGeneratorDrawsExactlyTheImagesTheGameLoads) {
  std::set<std::string> drawn;
  for (const Asset& a : all_assets()) {
    EXPECT_TRUE(drawn.insert(a.path).second) << "drawn twice: " << a.path;
  }
  std::set<std::string> expected;
  for (const Expected& e : kExpected) {
    expected.insert(e.path);
  }
  EXPECT_EQ(drawn, expected);
}

TEST(Assets, ToolWritesEveryImageMatchingTheCommittedAssets) {
  TempDir out;
  ASSERT_EQ(run_tool("'" + out.path().string() + "'"), 0);
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.path);
    const Image made = load_png(out.path() / e.path);
    EXPECT_EQ(made.width, e.width);
    EXPECT_EQ(made.height, e.height);
    // Deterministic: the file on disk is the in-process drawing...
    const Image again = render(e.path);
    EXPECT_TRUE(made.rgba == again.rgba);
    // ...and assets/ was regenerated after the last art change.
    const Image committed = load_png(fs::path(ZK_COMMITTED_ASSETS_DIR) / e.path);
    EXPECT_TRUE(made.rgba == committed.rgba) << "run zarnok-make-assets assets";
  }
}

TEST(Assets, ToolDefaultsToAssetsInTheWorkingDirectory) {
  TempDir dir;
  const std::string cmd = "cd '" + dir.path().string() + "' && '" + ZK_MAKE_ASSETS_EXE + "' >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(fs::exists(dir.path() / "assets" / "ui" / "ui-nine-slice.png"));
}

TEST(Assets, ToolFailsWhenItCannotWrite) {
  TempDir dir;
  const fs::path blocker = dir.path() / "file";
  std::ofstream(blocker) << "not a directory";
  EXPECT_EQ(run_tool("'" + blocker.string() + "'"), 1);
  EXPECT_EQ(run_tool("a b"), 2);
}

// Alpha-weighted mean brightness of the visible pixels, and the alpha coverage.
struct Tone {
  float brightness = 0.0F;
  float coverage = 0.0F;
};
Tone tone(const Image& img) {
  double weighted = 0.0;
  double alpha = 0.0;
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    const double a = img.rgba[i + 3] / 255.0;
    weighted += a * (img.rgba[i] + img.rgba[i + 1] + img.rgba[i + 2]) / (3.0 * 255.0);
    alpha += a;
  }
  return {static_cast<float>(weighted / std::max(alpha, 1e-9)), static_cast<float>(alpha)};
}

TEST(Assets, AccentsAreLightForTintingAndDarkLayersAreDark) {
  for (const Expected& e : kExpected) {
    const std::string path = e.path;
    SCOPED_TRACE(path);
    const Tone t = tone(render(path));
    EXPECT_GT(t.coverage, 50.0F);
    if (path.find("_dark") != std::string::npos) {
      EXPECT_LT(t.brightness, 0.3F);
    } else {
      EXPECT_GT(t.brightness, 0.8F);  // accents and every other tinted image
    }
  }
}

// Bounds of the pixels at least half opaque, in tank canvas units (y up).
struct Bounds {
  float left = 1e9F, right = -1e9F, bottom = 1e9F, top = -1e9F;
};
Bounds opaque_bounds(const Image& img) {
  Bounds b;
  const float unit = kTankCanvasUnits / static_cast<float>(img.width);
  for (int row = 0; row < img.height; ++row) {
    for (int col = 0; col < img.width; ++col) {
      if (img.at(col, row)[3] < 128) {
        continue;
      }
      const float x = (static_cast<float>(col) + 0.5F) * unit - kTankCanvasUnits / 2.0F;
      const float y = kTankCanvasUnits / 2.0F - (static_cast<float>(row) + 0.5F) * unit;
      b = {std::min(b.left, x), std::max(b.right, x), std::min(b.bottom, y), std::max(b.top, y)};
    }
  }
  return b;
}

TEST(Assets, BodyFillsItsCollisionCapsule) {
  for (const char* path : {"tank/assault/body_accent.png", "tank/assault/body_dark.png"}) {
    SCOPED_TRACE(path);
    const Bounds b = opaque_bounds(render(path));
    const float slack =
        path == std::string("tank/assault/body_dark.png") ? 1.5F : 13.0F;  // accent lies between the tracks
    EXPECT_NEAR(b.left, -kBodyHalfWidth, slack);
    EXPECT_NEAR(b.right, kBodyHalfWidth, slack);
    EXPECT_NEAR(b.bottom, -kBodyHalfLength, 3.0F);
    EXPECT_NEAR(b.top, kBodyHalfLength, 3.0F);
  }
}

// Signed distance from the body's collision capsule, in canvas units (negative inside).
float capsule_distance(float x, float y) {
  const float cy = std::clamp(y, -kBodyCapsuleHalfHeight, kBodyCapsuleHalfHeight);
  return std::hypot(x, y - cy) - kBodyCapsuleRadius;
}

TEST(Assets, BodyArtStaysInsideItsCapsuleAndCoversIt) {
  const Image accent = render("tank/assault/body_accent.png");
  const Image dark = render("tank/assault/body_dark.png");
  ASSERT_EQ(accent.width, dark.width);
  const float unit = kTankCanvasUnits / static_cast<float>(accent.width);
  // Anything visible at all, from either layer, lies within half a pixel of the
  // collider: square track ends used to stick out about 14 units.
  float worst_outside = -1e9F;
  int inner = 0;
  int covered = 0;
  for (int row = 0; row < accent.height; ++row) {
    for (int col = 0; col < accent.width; ++col) {
      const float x = (static_cast<float>(col) + 0.5F) * unit - kTankCanvasUnits / 2.0F;
      const float y = kTankCanvasUnits / 2.0F - (static_cast<float>(row) + 0.5F) * unit;
      const float d = capsule_distance(x, y);
      const int alpha = std::max(accent.at(col, row)[3], dark.at(col, row)[3]);
      if (alpha > 0) {
        worst_outside = std::max(worst_outside, d);
      }
      if (d < -2.0F) {
        ++inner;
        covered += alpha >= 128 ? 1 : 0;
      }
    }
  }
  EXPECT_LE(worst_outside, unit / 2.0F);
  // And the two layers together fill the capsule, rounded ends included.
  EXPECT_GT(static_cast<float>(covered), 0.97F * static_cast<float>(inner)) << covered << " of " << inner;
}

struct GunCase {
  const char* accent;
  Vec2 origin;
};

TEST(Assets, GunsSitWhereTheTankAssemblyPutsThem) {
  const GunCase cases[] = {
      {"tank/assault/gun_accent.png", kAssaultGunOrigin},
      {"tank/heavy/gun_1_accent.png", kHeavyRightGunOrigin},
      {"tank/heavy/gun_2_accent.png", kHeavyLeftGunOrigin},
  };
  for (const GunCase& tc : cases) {
    SCOPED_TRACE(tc.accent);
    const Bounds b = opaque_bounds(render(tc.accent));
    // Centred on the gun's axis, reaching from inside the turret to the smoke point.
    EXPECT_NEAR((b.left + b.right) / 2.0F, tc.origin.x, 0.5F);
    EXPECT_NEAR(b.top, tc.origin.y + kMuzzleAhead, 2.5F);
    EXPECT_LT(b.bottom, 20.0F);
    EXPECT_LT(b.right - b.left, 20.0F);
  }
}

TEST(Assets, HeavyGunsAreMirrorImages) {
  for (const auto& [right, left] :
       std::map<std::string, std::string>{{"tank/heavy/gun_1_accent.png", "tank/heavy/gun_2_accent.png"},
                                          {"tank/heavy/gun_1_dark.png", "tank/heavy/gun_2_dark.png"}}) {
    const Image r = render(right);
    const Image l = render(left);
    int worst = 0;
    for (int row = 0; row < r.height; ++row) {
      for (int col = 0; col < r.width; ++col) {
        for (int ch = 0; ch < 4; ++ch) {
          worst = std::max(worst, std::abs(r.at(col, row)[ch] - l.at(r.width - 1 - col, row)[ch]));
        }
      }
    }
    EXPECT_LE(worst, 1) << right;
  }
}

// Largest channel difference between two pixels.
int diff(const std::uint8_t* a, const std::uint8_t* b) {
  int worst = 0;
  for (int ch = 0; ch < 4; ++ch) {
    worst = std::max(worst, std::abs(a[ch] - b[ch]));
  }
  return worst;
}

TEST(Assets, NineSliceEdgesAndCentreStretchWithoutSeams) {
  const Image img = render("ui/ui-nine-slice.png");
  ASSERT_EQ(img.width, 768);
  constexpr int kTile = 256;
  int top_bottom = 0;  // edge tiles 1 and 7 must not vary along x
  int left_right = 0;  // edge tiles 3 and 5 must not vary along y
  int centre = 0;
  for (int i = kTile; i < 2 * kTile; ++i) {
    for (int j = 0; j < kTile; ++j) {
      top_bottom = std::max(
          {top_bottom, diff(img.at(i, j), img.at(kTile, j)), diff(img.at(i, 767 - j), img.at(kTile, 767 - j))});
      left_right = std::max(
          {left_right, diff(img.at(j, i), img.at(j, kTile)), diff(img.at(767 - j, i), img.at(767 - j, kTile))});
    }
    for (int j = kTile; j < 2 * kTile; ++j) {
      centre = std::max(centre, diff(img.at(i, j), img.at(kTile, kTile)));
    }
  }
  EXPECT_LE(top_bottom, 1);
  EXPECT_LE(left_right, 1);
  EXPECT_EQ(centre, 0);
  // Each edge profile meets its corner without a step at the tile border.
  EXPECT_LE(diff(img.at(kTile - 1, 100), img.at(kTile, 100)), 1);
  EXPECT_LE(diff(img.at(100, kTile - 1), img.at(100, kTile)), 1);
  // Rounded corners, opaque panel, light colour for the tint.
  EXPECT_EQ(img.at(0, 0)[3], 0);
  EXPECT_EQ(img.at(767, 767)[3], 0);
  EXPECT_EQ(img.at(384, 20)[3], 255);
  EXPECT_EQ(img.at(384, 384)[3], 255);
  EXPECT_GT(img.at(384, 384)[0], 200);
}

TEST(Assets, BulletPointsUpAndIsCentred) {
  const Image img = render("bullets/small_bullet.png");
  int top_row = img.height;
  double x_sum = 0.0;
  double weight = 0.0;
  for (int row = 0; row < img.height; ++row) {
    for (int col = 0; col < img.width; ++col) {
      const int a = img.at(col, row)[3];
      if (a >= 128) {
        top_row = std::min(top_row, row);
      }
      x_sum += a * (col + 0.5);
      weight += a;
    }
  }
  EXPECT_NEAR(x_sum / weight, img.width / 2.0, 0.01);
  EXPECT_LT(top_row, img.height / 4);                       // the nose is near the top...
  EXPECT_LT(img.at(img.width / 2, img.height - 2)[3], 40);  // ...and the tail fades out
}

}  // namespace
}  // namespace zk::art
