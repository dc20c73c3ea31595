#include "update_thread/update_thread.h"

#include "update_thread/detail/https.h"

#include <fmt/format.h>

#include <cstdio>
#include <thread>
#include <utility>

#include "base/escape.h"
#include "base/log.h"
#include "update_thread/detail/install.h"
#include "update_thread/detail/upgrade.h"
#include "update_thread/detail/version_check.h"
#include "update_thread/detail/work_dir.h"

namespace zk {

void print_update_error(std::string_view text) {
  // One write for the whole line, so it never interleaves with other output.
  // Escaped as a whole: archive names and server text can neither end the line
  // early (forging a second error line) nor reach the terminal as control codes.
  const std::string line = fmt::format("Autoupdate Error: {}\n", escape_text(text));
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void run_updater(Sender<UpdaterClientMessage> sender, Receiver<UpdaterMessage> receiver,
                 const UpdaterSettings& settings) {
  // Before anything else, and so before the first version check: finish what a
  // crash in an earlier update may have left beside the bundle.
  recover_install(settings.install_dir, settings.bundle_name);
  // Said once, at the start: a build with a broken key can update nothing.
  if (Result<void> s = check_updater_settings(settings); !s) log::error("updater: {}", s.error().message);
  if (settings.package_managed) log::info("updater: installed by the package manager; updates come from it");
  // A killed update's work directory (a download of up to 1 GiB, part of an
  // unpacked bundle) would otherwise stay in the temporary directory for good.
  if (const LeftoverCleanup c = remove_leftover_work_directories(settings.temp_dir); c.removed > 0)
    log::info("updater: removed {} leftover work folder{} ({})", c.removed, c.removed == 1 ? "" : "s",
              human_size(c.bytes));
  while (std::optional<UpdaterMessage> message = receiver.recv()) {
    switch (*message) {
      case UpdaterMessage::check_for_updates:
        if (auto version = check_latest_version(settings)) sender.send(LatestVersion{std::move(*version)});
        break;
      case UpdaterMessage::update:
        if (Result<void> s = upgrade(sender, settings); !s) {
          print_update_error(s.error().message);
        } else if (sender.is_disconnected()) {
          return;  // Exit found nobody to quit
        }
        break;
    }
  }
}

UpdateThreadEnds start_update_thread(UpdaterSettings settings) {
  init_https_once();
  auto [request_tx, request_rx] = channel<UpdaterMessage>();
  auto [report_tx, report_rx] = channel<UpdaterClientMessage>();
  std::thread([tx = std::move(report_tx), rx = std::move(request_rx), s = std::move(settings)]() mutable {
    run_updater(std::move(tx), std::move(rx), s);
  }).detach();
  return {std::move(request_tx), std::move(report_rx)};
}

}  // namespace zk
