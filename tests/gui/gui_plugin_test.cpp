// GuiPlugin states what it needs: added to an app without a window, it fails the
// app at build, naming itself and what is missing, and builds nothing.
#include "gui/gui_plugin.h"
#include "platform/default_plugins.h"
#include "render/render_plugin.h"
#include "window/window_plugin.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(GuiPlugin, WithoutTheWindowItFailsAtBuildNamingBoth) {
  App app;
  app.add_plugin(HeadlessPlugins{});
  app.add_plugin(GuiPlugin{});
  ASSERT_TRUE(app.failed());
  const std::string& message = app.failure()->message;
  EXPECT_NE(message.find("`GuiPlugin`"), std::string::npos) << message;
  EXPECT_NE(message.find("the plugin `WindowPlugin`"), std::string::npos) << message;
  EXPECT_NE(message.find("the plugin `RenderPlugin`"), std::string::npos) << message;
  EXPECT_FALSE(app.schedule().contains(Stage::first, "gui_begin_frame"));
  const Result<int> run = app.run();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, message) << "run() returns it for main to print";
}

}  // namespace
}  // namespace zk
