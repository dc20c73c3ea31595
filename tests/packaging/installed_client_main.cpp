// The client as the tests of a self-contained install run it: the real client
// with the updater of its own install (the Linux flavour, found from where it
// sits), except for what a test must choose, read from `test-update.conf`
// beside the executable, one key=value a line (the real zarnok reads nothing):
//
//   base_url=https://127.0.0.1:PORT   the loopback update server
//   ca_file=/path/ca.pem               its test CA
//   public_key=BASE64                  the key its archives are signed with
//   version=10                         the version the window says it runs
//   kill_at=deleting_old               SIGKILL itself at that point of an update
//
// It prints one line at start, so a test sees which version started from where.
#include "base/executable_path.h"
#include "client/client_app.h"
#include "engine/app.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

std::map<std::string, std::string> read_config(const std::filesystem::path& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::optional<zk::InstallStep> step_named(const std::string& name) {
  using S = zk::InstallStep;
  const std::map<std::string, S> steps{{"downloaded", S::downloaded}, {"unpacking", S::unpacking},
                                       {"unpacked", S::unpacked},     {"first_rename", S::first_rename},
                                       {"swapped", S::swapped},       {"deleting_old", S::deleting_old}};
  auto it = steps.find(name);
  if (it == steps.end()) return std::nullopt;
  return it->second;
}

}  // namespace

int main() {
  const auto exe = zk::executable_path();
  if (!exe) {
    std::fprintf(stderr, "zarnok-installed-e2e: cannot tell where it runs from\n");
    return 2;
  }
  auto config = read_config(exe->parent_path() / "test-update.conf");
  zk::UpdaterSettings settings = zk::default_updater_settings();
  settings.base_url = config["base_url"];
  settings.ca_file = config["ca_file"];
  settings.public_key = config["public_key"];
  if (auto at = step_named(config["kill_at"])) {
    settings.on_step = [at](zk::InstallStep s) {
      if (s != *at) return;
      std::fflush(stdout);
      ::kill(::getpid(), SIGKILL);  // as the power would go: nothing below runs
    };
  }
  zk::ClientOptions options;
  options.updater = settings;
  options.game_version = config["version"];
  std::printf("zarnok-installed-e2e: version %s running from %s (pid %d)\n", config["version"].c_str(), exe->c_str(),
              int(::getpid()));
  std::fflush(stdout);

  zk::App app;
  zk::Result<void> assembled = zk::assemble_client(app, options);
  zk::Result<int> ran = assembled ? app.run() : zk::Result<int>(assembled.error());
  if (!ran) {
    std::fprintf(stderr, "zarnok: %s\n", ran.error().message.c_str());
    return 1;
  }
  return *ran;
}
