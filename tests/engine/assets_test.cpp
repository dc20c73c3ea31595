/*
 * Loads real image files through AssetServer, then checks atlas grids, the camera's visible extent
 * and HSL colour conversion. The loading tests share a fixture that writes one good and one
 * undecodable PNG into a temporary folder and removes the folder afterwards. load() hands back a
 * handle at once and the work finishes later, so wait_all() has to come before a test looks at
 * state(), get() or the log. The remaining tests are plain calculations and touch no files.
 */
#include "assets/assets.h"
#include "base/color.h"
#include "base/log.h"
#include "base/log_capture.h"
#include "engine/camera.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace zk {
namespace {

class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart. Tests within one process
    // reuse the same folder, so TearDown() must clear it.
    root_ = std::filesystem::temp_directory_path() / ("zk-assets-" + std::to_string(getpid()));
    std::filesystem::create_directories(root_ / "misc");
    std::vector<uint8_t> px(3 * 2 * 4, 0);
    // Four bytes a pixel: the first is red and the fourth is alpha. The comma joins both
    // assignments into the one loop body; green and blue stay 0.
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 200, px[i + 3] = 255;
    ASSERT_TRUE(stbi_write_png((root_ / "misc/red.png").c_str(), 3, 2, 4, px.data(), 3 * 4));
    // The temporary stream closes at the end of this statement, so the text is on disk before any
    // test loads it.
    std::ofstream(root_ / "misc/broken.png") << "not a png";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_F(AssetsTest, LoadsAsynchronouslyOneHandlePerPath) {
  AssetServer server(root_);
  ImageHandle a = server.load("misc/red.png");
  // Asked for again before wait_all(), when the first load may still be under way; the handle must
  // be the same anyway.
  EXPECT_EQ(server.load("misc/red.png"), a);
  EXPECT_TRUE(a.valid());
  server.wait_all();
  const Image* img = server.get(a);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 3);
  EXPECT_EQ(img->height, 2);
  EXPECT_EQ(img->rgba[0], 200);
  EXPECT_EQ(server.state(a), LoadState::loaded);
}

TEST_F(AssetsTest, MissingOrUndecodableImageLogsOneErrorNamingThePath) {
  // Declared before the server, so it is listening before the first load and outlives the server.
  log::Capture cap;
  AssetServer server(root_);
  ImageHandle missing = server.load("misc/missing.png");
  ImageHandle broken = server.load("misc/broken.png");
  server.wait_all();
  EXPECT_EQ(server.state(missing), LoadState::failed);
  EXPECT_EQ(server.state(broken), LoadState::failed);
  EXPECT_EQ(server.get(missing), nullptr);
  auto errors = cap.texts(log::Level::error);
  ASSERT_EQ(errors.size(), 2u);
  // The checks by index rely on errors coming out in the order of the load() calls, missing before
  // broken.
  EXPECT_NE(errors[0].find("misc/missing.png"), std::string::npos);
  EXPECT_NE(errors[1].find("misc/broken.png"), std::string::npos);
}

TEST(Atlas, GridTilesRowByRowFromTopLeft) {
  // Tiles are numbered along each row: index 5 is row 1, column 2, so its corner is (2 * 256, 1 *
  // 256) = (512, 256).
  TextureAtlas a = TextureAtlas::from_grid({1}, {256, 256}, 3, 3);
  ASSERT_EQ(a.textures.size(), 9u);
  EXPECT_EQ(a.size, glm::vec2(768, 768));
  EXPECT_EQ(a.textures[1].min, glm::vec2(256, 0));
  EXPECT_EQ(a.textures[5].min, glm::vec2(512, 256));
  EXPECT_EQ(a.textures[8].max, glm::vec2(768, 768));
  TextureAtlases atlases;
  AtlasHandle h = atlases.add(a);
  EXPECT_EQ(atlases.get(h)->textures.size(), 9u);
  EXPECT_EQ(atlases.get(AtlasHandle{}), nullptr);
}

TEST(Projection, KeepsAspectAndShowsAtLeastTheMinimum) {
  OrthographicProjection p;
  struct Case {
    glm::vec2 window, extent;
  };
  // The shorter window side gets 1000 units and the longer one grows with the aspect ratio:
  // 1280x720 shows about 1777.8 x 1000, and 2000x1000 shows 2000 x 1000.
  for (Case c : {Case{{1280, 720}, {1000.0f * 1280 / 720, 1000}}, Case{{720, 1280}, {1000, 1000.0f * 1280 / 720}},
                 Case{{500, 500}, {1000, 1000}}, Case{{2000, 1000}, {2000, 1000}}}) {
    glm::vec2 e = p.extent(c.window);
    EXPECT_NEAR(e.x, c.extent.x, 1e-3f);
    EXPECT_NEAR(e.y, c.extent.y, 1e-3f);
  }
}

TEST(ColorHsl, PrimaryHuesAtFullSaturationAndSixtyPercentLightness) {
  struct Case {
    float hue;
    Color want;
  };
  // At lightness 0.6 and full saturation the channels spread 0.4 either way, giving 1.0 and 0.2.
  // Hues wrap around the circle: 360 equals 0, and -120 equals 240.
  for (Case c : {Case{0, {1.0f, 0.2f, 0.2f, 1}}, Case{120, {0.2f, 1.0f, 0.2f, 1}}, Case{240, {0.2f, 0.2f, 1.0f, 1}},
                 Case{360, {1.0f, 0.2f, 0.2f, 1}}, Case{-120, {0.2f, 0.2f, 1.0f, 1}}}) {
    Color got = Color::hsla(c.hue, 1.0f, 0.6f, 1.0f);
    EXPECT_NEAR(got.r, c.want.r, 1e-5f) << c.hue;
    EXPECT_NEAR(got.g, c.want.g, 1e-5f) << c.hue;
    EXPECT_NEAR(got.b, c.want.b, 1e-5f) << c.hue;
    // Hue is left out of the round trip because 360 and 0 give the same colour, so the input angle
    // cannot be recovered.
    glm::vec4 back = got.to_hsla();
    EXPECT_NEAR(back.y, 1.0f, 1e-4f);
    EXPECT_NEAR(back.z, 0.6f, 1e-4f);
  }
}

}  // namespace
}  // namespace zk
