// RenderPlugin: draws every frame's sprites into the window, then whatever the
// after-sprites hooks draw (the GUI). Needs WindowPlugin first (its GL context).
//
//   app.add_plugin(WindowPlugin{}).add_plugin(RenderPlugin{});
//   world.resource<RenderHooks>().after_sprites.push_back([] { draw_overlay(); });
//
// The drawing is the system `render_system`, the last of the Last stage at the time
// the plugin is built; the frame loop swaps buffers after the frame.
#pragma once

#include "engine/app.h"

#include <functional>
#include <vector>

namespace zk {

struct RenderHooks {
  // Run in order after the sprites, with the sprite renderer's state unbound.
  std::vector<std::function<void()>> after_sprites;
};

struct RenderPlugin {
  void build(App& app);
};

}  // namespace zk
