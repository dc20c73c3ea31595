// The client application, assembled in its fixed order. main() runs it; tests
// assemble it headless to check what is registered where.
#pragma once

#include "base/result.h"
#include "engine/fwd.h"
#include "update_thread/settings.h"

#include <optional>
#include <string>

namespace zk {

inline constexpr const char* window_title = "Zarnok (Treads lightly, carries a big cannon)";

struct ClientOptions {
  // No window, renderer or GUI: the same plugins and systems otherwise.
  bool headless = false;
  // Where the updater looks and installs; the compiled-in values when absent.
  std::optional<UpdaterSettings> updater;
  // The version the window says it runs; current_game_version when absent (tests
  // run one binary as two versions of an install).
  std::optional<std::string> game_version;
};

// Builds the whole client into `app`. Fails when the client's network socket
// cannot be set up ("cannot start: cannot bind UDP socket to ..."), in which
// case nothing more is registered. A plugin that fails while being built (no
// window) fails the app instead: App::run() returns that error.
Result<void> assemble_client(App& app, const ClientOptions& options = {});

}  // namespace zk
