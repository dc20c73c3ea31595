// The engine's standard plugin sets.
//
//   AssetPlugin      AssetServer at AssetServer::default_root() (unless one is
//                    inserted already), TextureAtlases, asset_poll_system in First
//   HeadlessPlugins  MinimalPlugins + AssetPlugin: tests and benchmarks, no window
//   DefaultPlugins   HeadlessPlugins + WindowPlugin + RenderPlugin: the real game
//
// Insert WindowSettings, Msaa and ClearColor before adding DefaultPlugins.
#pragma once

#include "engine/app.h"

namespace zk {

struct AssetPlugin {
  void build(App& app);
};

struct HeadlessPlugins {
  void build(App& app);
};

struct DefaultPlugins {
  void build(App& app);
};

}  // namespace zk
