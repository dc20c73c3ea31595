// The client application, assembled in its fixed order. main() runs it; tests
// assemble it headless to check what is registered where.
#pragma once

#include "update_thread/settings.h"

#include <optional>
#include <string>

namespace zk {

class App;

inline constexpr const char* window_title = "Zarnok (Treads lightly, carries a big cannon)";

struct ClientOptions {
  // No window, renderer or GUI: the same plugins and systems otherwise.
  bool headless = false;
  // Where the updater looks and installs; the compiled-in values when absent.
  std::optional<UpdaterSettings> updater;
};

// Builds the whole client into `app`. Returns an error text when the client's
// network socket cannot be set up, in which case nothing more is registered.
std::string assemble_client(App& app, const ClientOptions& options = {});

}  // namespace zk
