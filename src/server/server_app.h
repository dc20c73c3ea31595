// The game server's app: the same engine and feature plugins as the client, with
// no window, renderer or GUI, on the fixed tick.
//
//   auto socket = start_server_socket(address);          // binds, starts the socket thread
//   App app;
//   assemble_server(app, std::move(socket).value(), ServerOutput{print_line});
//   app.set_runner(fixed_rate_runner(server_tick_hz));
//   app.run();
#pragma once

#include "base/result.h"
#include "engine/fwd.h"
#include "server/arena_server.h"

#include <memory>

namespace zk {

class ServerInfoBoard;

// The server simulates at this rate: each frame of its app is one tick.
inline constexpr double server_tick_hz = server_tick_rate;

// Binds a UDP socket to `address` and starts the socket thread that runs the
// transport with the server's settings; `bound` receives the address bound.
// With a board, server-information queries are answered from it below the
// transport (discovery/info_responder.h).
Result<ServerSocket> start_server_socket(const SocketAddress& address, SocketAddress* bound,
                                         std::shared_ptr<const ServerInfoBoard> info = nullptr);

// Builds the server's plugins into `app` (headless; features in the server
// environment; the arena server's systems over `socket`, announcing `features`;
// the game's rules and walls when `features` offers arena_feature_game).
void assemble_server(App& app, ServerSocket socket, ServerOutput output, uint32_t features = server_features);

}  // namespace zk
