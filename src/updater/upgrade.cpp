/*
 * Carries out one update from download to relaunch, reporting each stage to the game. The archive
 * goes into a fresh work directory, is unpacked on the install directory's volume, checked and
 * swapped in; then the work directory is deleted and the relaunch command started. The first step
 * to fail ends the update with its Status, and Exit is sent only when all have succeeded.
 */
#include "updater/upgrade.h"

#include <fmt/format.h>

#include <optional>

#include "updater/file_handle.h"
#include "updater/https.h"
#include "updater/install.h"
#include "updater/progress_writer.h"
#include "updater/relaunch.h"
#include "updater/unpack.h"
#include "updater/work_dir.h"

namespace zk {

namespace fs = std::filesystem;

namespace {

Status system_error(const fs::path& path, const std::error_code& ec) {
  return Status::error(fmt::format("{}: {}", path.string(), ec.message()));
}

void report(const Sender<UpdaterClientMessage>& sender, UpdateState state) {
  sender.send(StateChanged{state});  // a game that has gone needs no reports
}

// Sends Downloading with the fraction received, when the total is known.
struct DownloadProgress {
  // Both pointers refer to objects that outlive the writer holding this functor: the total is
  // declared before the writer in download_archive, and the sender belongs to the caller.
  const std::optional<std::uint64_t>* total;
  const Sender<UpdaterClientMessage>* sender;

  void operator()(std::uint64_t written) const {
    // With no announced size, or a size of zero, there is no fraction to give, so the game keeps
    // seeing the initial 0.
    if (!total->has_value() || **total == 0) return;
    report(*sender, UpdateState::downloading(static_cast<float>(written) / static_cast<float>(**total)));
  }
};

Status download_archive(const std::string& url, const UpdaterSettings& settings, const fs::path& archive,
                        const Sender<UpdaterClientMessage>& sender) {
  std::optional<std::uint64_t> total;
  // Empty until the response arrives, because the file is created only then. The handlers capture
  // these locals by reference, so they may not be used after this function returns.
  std::optional<ProgressWriter<DownloadProgress>> writer;
  DownloadHandlers handlers;
  handlers.on_response = [&](std::optional<std::uint64_t> announced) {
    total = announced;
    std::error_code ec;
    FileHandle file = FileHandle::create(archive, ec);
    if (ec) return system_error(archive, ec);
    writer.emplace(std::move(file), DownloadProgress{&total, &sender});
    return Status::ok();
  };
  // Relies on on_response having succeeded first, since it dereferences the writer made there.
  handlers.on_block = [&](std::span<const std::byte> block) {
    std::error_code ec;
    writer->write(block, ec);
    if (ec) return system_error(archive, ec);
    return Status::ok();
  };
  return download(url, settings.ca_file, handlers);
}

// Unpacks next to where the bundle will live, so that moving it in is a rename:
// inside the work directory, or in a staging directory beside the install
// directory when the work directory is on another volume.
Status unpack_and_install(const fs::path& archive, const fs::path& work, const UpdaterSettings& settings,
                          const std::string& tag) {
  std::error_code ec;
  // Must come before same_volume, which returns false for a path that does not exist and would so
  // force staging.
  fs::create_directories(settings.install_dir, ec);
  if (ec) return system_error(settings.install_dir, ec);
  // A rename cannot cross volumes. If the work directory is on another one, Zarnok.app with tag
  // ab12 is unpacked in .Zarnok.app.staging-ab12 inside the install directory.
  const bool staging = !same_volume(work, settings.install_dir);
  const fs::path unpack_root = staging ? settings.install_dir / fmt::format(".{}.staging-{}", settings.bundle_name, tag)
                                       : work / "unpacked";
  fs::create_directory(unpack_root, ec);
  if (ec) return system_error(unpack_root, ec);

  Status result = unpack_tar_gz(archive, unpack_root);
  // Each step runs only if the one before succeeded, and the result keeps the first failure while
  // control still reaches the cleanup below.
  if (result) result = verify_unpacked_bundle(unpack_root, settings.bundle_name);
  if (result) result = replace_bundle(unpack_root / settings.bundle_name, installed_bundle_path(settings), tag);
  if (staging) fs::remove_all(unpack_root, ec);  // never leave debris in the install directory
  return result;
}

}  // namespace

Status upgrade_macos(const Sender<UpdaterClientMessage>& sender, const UpdaterSettings& settings) {
  report(sender, UpdateState::downloading(0.0f));
  const fs::path installed = installed_bundle_path(settings);

  std::error_code ec;
  const fs::path work = create_work_directory(settings.temp_dir, ec);
  if (ec) return Status::error(fmt::format("cannot create the work directory: {}", ec.message()));
  const fs::path archive = work / "macos.tar.gz";

  if (Status s = download_archive(archive_url(settings), settings, archive, sender); !s) return s;
  report(sender, UpdateState::installing());

  // Taken from the work directory's name, so the staging and parked names of one run share a tag;
  // a name shorter than 16 characters is used whole.
  const std::string tag = work.filename().string().substr(0, 16);
  if (Status s = unpack_and_install(archive, work, settings, tag); !s) return s;

  fs::remove_all(work, ec);
  if (ec) return system_error(work, ec);
  // Started before Exit is sent, so that a command that fails to start leaves the game running.
  // The "sleep 1" in the default command gives the game time to quit before the new copy opens.
  if (Status s = start_relaunch(relaunch_command_line(settings.relaunch_command, installed.string())); !s) return s;

  report(sender, UpdateState::idle());
  sender.send(Exit{});
  return Status::ok();
}

}  // namespace zk
