// RenderPlugin: draws every frame's sprites into the window, then whatever the
// after-sprites hooks draw (the GUI). Needs WindowPlugin first (its GL context).
//
//   app.add_plugin(WindowPlugin{}).add_plugin(RenderPlugin{});
//   world.resource<RenderHooks>().after_sprites.push_back([] { draw_overlay(); });
//
// The drawing is the system `render_system`, in the Last stage after every other
// system of that stage (`at_end`), whichever plugin adds them and when; the frame
// loop swaps buffers after the frame.
#pragma once

#include "engine/app.h"

#include <functional>
#include <vector>

namespace zk {

struct RenderHooks {
  // Run in order after the sprites, with the sprite renderer's state unbound.
  std::vector<std::function<void()>> after_sprites;
};

// The renderer's system, for other plugins' ordering.
struct RenderSet {
  static constexpr SystemSet draw{"draw"};  // the frame is drawn (the end of Last)
};

struct RenderPlugin {
  void needs(Prerequisites& p) const;
  void build(App& app);
};

}  // namespace zk
