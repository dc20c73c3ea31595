// The game's networking in a headless app, as the tests and the flood benchmark
// drive it: the real client plugin (its own socket and socket thread), the
// heartbeat and debug_tick, and the Connect the debug window sends.
//
//   App app;
//   app.add_plugin(MinimalPlugins{});
//   if (auto added = add_client_networking(app); !added) ... added.error().message
//   request_connect(app.world(), server);
#pragma once

#include "base/result.h"
#include "networking/connect.h"

namespace zk {
class App;
class World;
class SocketAddress;
}  // namespace zk

namespace zk::test {

// Adds the client plugin, the heartbeat and debug_tick. When the client's socket
// cannot be made, adds nothing and returns why.
Result<void> add_client_networking(App& app);

// Connecting is the library's own request_connect (networking/connect.h), as
// the debug window's Connect button does it.

}  // namespace zk::test
