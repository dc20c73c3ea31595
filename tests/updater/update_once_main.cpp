// One update in a process of its own, for tests that kill it part-way (the
// kill sweep runs it under strace, which sends SIGKILL at a chosen system call):
//
//   zarnok-update-once linux EXECUTABLE BASE_URL CA_FILE TEMP_DIR [no-exchange]
//   zarnok-update-once macos INSTALL_DIR BASE_URL CA_FILE TEMP_DIR [no-exchange]
//
// linux: the settings a copy at EXECUTABLE reads; macos: Zarnok.app in
// INSTALL_DIR. no-exchange: the one-step exchange answers EINVAL, as on a FUSE
// mount. Exit 0 once the update is installed, 1 with its error on stderr.
#include <cerrno>
#include <cstdio>
#include <string>

#include "update_thread/detail/https.h"
#include "update_thread/detail/upgrade.h"
#include "update_thread/settings.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s linux|macos PATH BASE_URL CA_FILE TEMP_DIR [no-exchange]\n", argv[0]);
    return 2;
  }
  const std::string flavour = argv[1];
  zk::UpdaterSettings settings;
  if (flavour == "linux") {
    settings = zk::linux_updater_settings(argv[2]);
  } else {
    settings = zk::macos_updater_settings();
    settings.install_dir = argv[2];
  }
  settings.base_url = argv[3];
  settings.ca_file = argv[4];
  settings.temp_dir = argv[5];
  settings.relaunch_command = ":";  // the sweep looks at the disk, not at a relaunch
  if (argc > 6 && std::string(argv[6]) == "no-exchange") settings.exchange_errno = EINVAL;
  zk::init_https_once();
  auto [tx, rx] = zk::channel<zk::UpdaterClientMessage>();
  if (zk::Result<void> s = zk::upgrade(tx, settings); !s) {
    std::fprintf(stderr, "%s\n", s.error().message.c_str());
    return 1;
  }
  return 0;
}
