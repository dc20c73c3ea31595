// The client with the updater pointed at a test's loopback server: a test-only
// executable, so the real `zarnok` keeps reading no arguments at all.
//
//   zarnok-update-e2e BASE_URL CA_FILE INSTALL_DIR RELAUNCH_COMMAND
#include "client/client_app.h"
#include "engine/app.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s BASE_URL CA_FILE INSTALL_DIR RELAUNCH_COMMAND\n", argv[0]);
    return 2;
  }
  // The macOS flavour on any system: a Zarnok.app bundle in INSTALL_DIR.
  zk::UpdaterSettings settings = zk::macos_updater_settings();
  settings.base_url = argv[1];
  settings.ca_file = argv[2];
  settings.install_dir = argv[3];
  settings.relaunch_command = argv[4];
  zk::ClientOptions options;
  options.updater = settings;
  zk::App app;
  zk::Result<void> assembled = zk::assemble_client(app, options);
  zk::Result<int> ran = assembled ? app.run() : zk::Result<int>(assembled.error());
  if (!ran) {
    std::fprintf(stderr, "zarnok: %s\n", ran.error().message.c_str());
    return 1;
  }
  return *ran;
}
