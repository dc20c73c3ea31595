// Where a sound sits for the listener: its loudness from its distance to the
// camera and its stereo pan from how far it is to the side.
#pragma once

#include <glm/vec2.hpp>

namespace zk {

struct Placement {
  float gain = 1.0f;  // 0 (unheard) .. 1
  float pan = 0.0f;   // -1 all left .. 1 all right
};

// World pixels. The screen shows about 1780 × 1000 of them around the camera:
// what happens on screen is heard near full, what happens a screen away faintly.
struct Hearing {
  float full_radius = 450.0f;     // full loudness within this distance
  float silent_radius = 2600.0f;  // nothing beyond
  float pan_width = 1000.0f;      // this far to the side is all in one ear
};

Placement place_sound(glm::vec2 source, glm::vec2 listener, const Hearing& hearing = {});

// Equal-power gains of the two channels for a pan, so that a sound moving
// across keeps its loudness.
struct ChannelGains {
  float left = 0.0f;
  float right = 0.0f;
};
ChannelGains pan_gains(float pan);

}  // namespace zk
