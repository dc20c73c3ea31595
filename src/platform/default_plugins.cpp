/*
 * Builds the plugin sets as nested layers: the full set starts from the headless one, which adds
 * the minimal set and then the asset resources with their polling system, so everything headless
 * is registered before the window and renderer plugins.
 */
#include "platform/default_plugins.h"

#include "assets/assets.h"
#include "render/render_plugin.h"
#include "window/window_plugin.h"

namespace zk {

void AssetPlugin::build(App& app) {
  World& world = app.world();
  // A server inserted beforehand (a test's own assets folder) is kept.
  if (!world.has_resource<AssetServer>()) world.insert_resource(AssetServer(AssetServer::default_root()));
  world.init_resource<TextureAtlases>();
  world.init_resource<NewlyLoadedImages>();
  app.add_system(Stage::first, "asset_poll_system", asset_poll_system).writes<AssetServer, NewlyLoadedImages>();
}

void HeadlessPlugins::build(App& app) {
  app.add_plugin(MinimalPlugins{});
  app.add_plugin(AssetPlugin{});
}

void DefaultPlugins::build(App& app) {
  app.add_plugin(HeadlessPlugins{});
  app.add_plugin(WindowPlugin{});
  app.add_plugin(RenderPlugin{});
}

}  // namespace zk
