// HeadlessPlugins: the windowless plugin set tests and benchmarks build on.
#include "platform/default_plugins.h"
#include "assets/assets.h"
#include "assets/sprite.h"
#include "engine/engine.h"
#include "engine/window.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <thread>

namespace zk {
namespace {

TEST(HeadlessPlugins, KeepsAGivenAssetServerAndTakesInLoadedImagesInFirst) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  auto root = std::filesystem::temp_directory_path() / ("zk-headless-" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  // Two by two pixels of four bytes each, all opaque white, with 8 bytes to a row.
  std::vector<uint8_t> px(2 * 2 * 4, 255);
  ASSERT_TRUE(stbi_write_png((root / "dot.png").c_str(), 2, 2, 4, px.data(), 8));

  App app;
  // Must come before the plugins, since the test is that they keep a server already present.
  app.insert_resource(AssetServer(root));
  app.add_plugin(HeadlessPlugins{});
  app.set_manual_delta(1.0 / 60);
  World& world = app.world();
  EXPECT_EQ(world.resource<AssetServer>().root(), root);
  ASSERT_NE(world.get_resource<TextureAtlases>(), nullptr);
  EXPECT_EQ(world.get_resource<Window>(), nullptr) << "headless means no window";

  ImageHandle dot = world.resource<AssetServer>().load("dot.png");
  // The worker decodes in the background; frames take it in (bounded wait).
  bool seen = false;
  // At most 500 waits of 5 ms, so a load that never finishes fails the test after about 2.5
  // seconds of sleeping.
  for (int frame = 0; frame < 500 && !seen; ++frame) {
    app.update();
    for (ImageHandle h : world.resource<NewlyLoadedImages>().handles) seen |= h == dot;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(world.resource<AssetServer>().state(dot), LoadState::loaded);
  // Time advances by the manual delta, so 30 frames make 0.5 seconds however long the sleeps took.
  EXPECT_NEAR(world.resource<Time>().elapsed_seconds(), double(world.resource<Time>().frame_count()) / 60, 1e-9);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace zk
