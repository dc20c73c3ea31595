// The client as a build of the game is: its tank bodies' snapshots carry
// health and protection (support/arena/game_fields.h), declared after every
// plugin's, as the game's own are. A test-only executable, for the real
// window's HUD against a scripted server; the updater asks loopback only.
#include "client/client_app.h"
#include "engine/app.h"
#include "replication/registry.h"
#include "support/arena/game_fields.h"

#include <cstdio>
#include <filesystem>

int main() {
  zk::ClientOptions options;
  zk::UpdaterSettings updater = zk::default_updater_settings();
  updater.base_url = "https://127.0.0.1:9";
  updater.install_dir = std::filesystem::temp_directory_path() / "zarnok-game-e2e-never-installed";
  options.updater = updater;
  zk::App app;
  zk::Result<void> assembled = zk::assemble_client(app, options);
  if (assembled && !app.failed()) zk::test::declare_game_fields(app.world().resource<zk::ReplicationRegistry>());
  zk::Result<int> ran = assembled ? app.run() : zk::Result<int>(assembled.error());
  if (!ran) {
    std::fprintf(stderr, "zarnok: %s\n", ran.error().message.c_str());
    return 1;
  }
  return *ran;
}
