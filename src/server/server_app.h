// The game server's app: the same engine and feature plugins as the client, with
// no window, renderer or GUI, on the fixed tick.
//
//   App app;
//   assemble_server(app);
//   app.set_runner(fixed_rate_runner(server_tick_hz));
//   app.run();
#pragma once

#include "engine/fwd.h"

namespace zk {

// The server simulates at this rate: each frame of its app is one tick.
inline constexpr double server_tick_hz = 60.0;

// Builds the server's plugins into `app` (headless; features in the server environment).
void assemble_server(App& app);

}  // namespace zk
