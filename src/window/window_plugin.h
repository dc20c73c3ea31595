// WindowPlugin: the real window and its frame loop.
//
// Building it opens the window (from the `WindowSettings` and `Msaa` resources when
// inserted, else their defaults), inserts `WindowBackend` and `Window`, and makes the
// App's runner the windowed frame loop:
//
//   loop: pump SDL events → input resources, Window, event hooks
//         window closed? → end with status 0
//         app.update()            (the renderer draws in the Last stage)
//         swap buffers, pace the frame
//   until a system sends AppExit; the loop returns its code.
//
// `close_on_escape` is the usual way out: the client adds it to the Update stage.
#pragma once

#include "engine/app.h"

union SDL_Event;

namespace zk {

class WindowBackend;

struct WindowPlugin {
  void build(App& app);
};

// Sends AppExit{0} when Escape has just been pressed. Reads ButtonInput<KeyCode>;
// writes Events<AppExit>.
void close_on_escape(World& world);

// What one SDL event does to the input resources and the Window; true when it asks
// the window to close. Key and button presses are dropped while `InputCapture` (when
// present) says the GUI takes the keyboard or the mouse; releases always apply.
// Split out of the loop so it is tested without a display.
bool apply_sdl_event(World& world, const SDL_Event& event);

// Refreshes the Window resource (sizes, scale factor, focus, cursor) from the backend.
void refresh_window_resource(World& world, const WindowBackend& backend);

// The windowed frame loop described above (WindowPlugin installs it as the runner).
int run_windowed(App& app);

}  // namespace zk
