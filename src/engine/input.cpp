/*
 * Ends the frame's key and mouse-button transitions together, leaving held state alone.
 */
#include "engine/input.h"

#include "engine/world.h"

namespace zk {

void input_clear_system(World& world) {
  world.resource<ButtonInput<KeyCode>>().clear();
  world.resource<ButtonInput<MouseButton>>().clear();
}

}  // namespace zk
