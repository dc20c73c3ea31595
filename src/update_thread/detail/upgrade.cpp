#include "update_thread/detail/upgrade.h"

#include <fmt/format.h>

#include <optional>

#include "base/escape.h"
#include "base/log.h"
#include "update_thread/detail/file_handle.h"
#include "update_thread/detail/https.h"
#include "update_thread/detail/install.h"
#include "update_thread/detail/progress_writer.h"
#include "update_thread/detail/relaunch.h"
#include "update_thread/detail/signature.h"
#include "update_thread/detail/unpack.h"
#include "update_thread/detail/work_dir.h"

namespace zk {

namespace fs = std::filesystem;

namespace {

Result<void> system_error(const fs::path& path, const std::error_code& ec) {
  return Error{fmt::format("{}: {}", path.string(), ec.message())};
}

void report(const Sender<UpdaterClientMessage>& sender, UpdateState state) {
  sender.send(StateChanged{state});  // a game that has gone needs no reports
}

void step(const UpdaterSettings& settings, InstallStep s) {
  if (settings.on_step) settings.on_step(s);
}

TransferLimits transfer_limits(const UpdaterSettings& settings) {
  TransferLimits t;
  t.low_speed_bytes_per_second = settings.limits.low_speed_bytes_per_second;
  t.low_speed_seconds = settings.limits.low_speed_seconds;
  t.deadline_grace_seconds = settings.limits.download_deadline_grace_seconds;
  return t;
}

Result<void> too_large(const UpdaterSettings& settings) {
  return Error{fmt::format("the update archive is larger than {} bytes", settings.limits.max_archive_bytes)};
}

// Sends Downloading with the fraction received, when the total is known.
struct DownloadProgress {
  const std::optional<std::uint64_t>* total;
  const Sender<UpdaterClientMessage>* sender;

  void operator()(std::uint64_t written) const {
    if (!total->has_value() || **total == 0) return;
    report(*sender, UpdateState::downloading(static_cast<float>(written) / static_cast<float>(**total)));
  }
};

// Writes the archive to disk as it arrives; `hash`, when given, is fed every
// byte written, so a signed archive is checked without reading it back.
struct ArchiveSink {
  const UpdaterSettings& settings;
  const fs::path& archive;
  const Sender<UpdaterClientMessage>& sender;
  Sha512Stream* hash;
  std::optional<std::uint64_t> total;
  std::optional<ProgressWriter<DownloadProgress>> writer;

  DownloadHandlers handlers() {
    DownloadHandlers h;
    h.on_response = [this](std::optional<std::uint64_t> announced) -> Result<void> {
      if (announced && *announced > settings.limits.max_archive_bytes) return too_large(settings);
      total = announced;
      std::error_code ec;
      FileHandle file = FileHandle::create(archive, ec);
      if (ec) return system_error(archive, ec);
      writer.emplace(std::move(file), DownloadProgress{&total, &sender});
      return {};
    };
    h.on_block = [this](std::span<const std::byte> block) -> Result<void> {
      // An unannounced or understated length is bounded here, before the bytes land.
      if (block.size() > settings.limits.max_archive_bytes - writer->written()) return too_large(settings);
      std::error_code ec;
      writer->write(block, ec);
      if (ec) return system_error(archive, ec);
      if (hash) hash->update(block.data(), block.size());
      return {};
    };
    return h;
  }
};

TransferLimits archive_limits(const UpdaterSettings& settings) {
  TransferLimits limits = transfer_limits(settings);
  limits.max_body_bytes = settings.limits.max_archive_bytes;
  return limits;
}

Result<void> download_archive(const UpdaterSettings& settings, const fs::path& archive,
                              const Sender<UpdaterClientMessage>& sender) {
  ArchiveSink sink{settings, archive, sender, nullptr, {}, {}};
  return download(archive_url(settings), settings.ca_file, sink.handlers(), archive_limits(settings));
}

// With a key compiled in, an archive counts only with a valid signature beside
// it. The signature is fetched while the archive downloads: one after the
// other, its handshake and round trips (and a server's delayed small answer)
// added a wait of about half the download's time on loopback.
Result<void> download_signed_archive(const UpdaterSettings& settings, const fs::path& archive,
                                     const Sender<UpdaterClientMessage>& sender) {
  Sha512Stream hash;
  ArchiveSink sink{settings, archive, sender, &hash, {}, {}};
  TransferLimits sig_limits = transfer_limits(settings);
  sig_limits.max_body_bytes = update_signature_bytes;
  const std::string sig_url = signature_url(settings);
  TextAndDownload both = fetch_text_during_download(sig_url, sig_limits, archive_url(settings), settings.ca_file,
                                                    sink.handlers(), archive_limits(settings));
  if (!both.text) return Error{fmt::format("cannot fetch the update signature: {}", both.text.error().message)};
  if (both.text->status < 200 || both.text->status > 299)
    return Error{fmt::format("cannot fetch the update signature: HTTP status {} for {}", both.text->status, sig_url)};
  if (!both.download) return both.download;
  Sha512Digest digest{};
  if (!hash.finish(digest)) return Error{"cannot compute the update archive's digest"};
  return verify_digest_signature(digest, both.text->body, settings.public_key);
}

// Unpacks next to where the bundle will live, so that moving it in is a rename:
// inside the work directory, or in a staging directory beside the install
// directory when the work directory is on another volume.
Result<void> unpack_and_install(const fs::path& archive, const fs::path& work, const UpdaterSettings& settings,
                                const std::string& tag) {
  std::error_code ec;
  fs::create_directories(settings.install_dir, ec);
  if (ec) return system_error(settings.install_dir, ec);
  const bool staging = !same_volume(work, settings.install_dir);
  const fs::path unpack_root =
      staging ? settings.install_dir / (staging_prefix(settings.bundle_name) + tag) : work / "unpacked";
  fs::create_directory(unpack_root, ec);
  if (ec) return system_error(unpack_root, ec);

  bool first_entry = true;
  Result<void> result = unpack_tar_gz(archive, unpack_root, settings.limits, [&] {
    if (first_entry) step(settings, InstallStep::unpacking);
    first_entry = false;
  });
  const std::string folder = archive_folder(settings);
  const fs::path new_bundle = unpack_root / folder;
  if (result) result = verify_unpacked_bundle(unpack_root, folder);
  // A folder whose launcher cannot run would install, fail to relaunch and,
  // no longer found as an install, never update itself again.
  if (result) result = check_executables(new_bundle, settings.required_executables);
  if (result) result = flush_tree(new_bundle);
  if (result) step(settings, InstallStep::unpacked);
  if (result)
    result = replace_bundle(new_bundle, installed_bundle_path(settings), tag,
                            {settings.atomic_swap, settings.exchange_errno, settings.on_step});
  if (staging) fs::remove_all(unpack_root, ec);  // never leave debris in the install directory
  return result;
}

// Everything after the work directory exists; the caller removes it on failure.
Result<void> update_in(WorkDirectory& work_dir, const Sender<UpdaterClientMessage>& sender,
                       const UpdaterSettings& settings) {
  const fs::path& work = work_dir.path;
  const fs::path installed = installed_bundle_path(settings);
  const fs::path archive = work / settings.archive_name;

  const bool is_signed = !settings.public_key.empty();
  if (Result<void> s =
          is_signed ? download_signed_archive(settings, archive, sender) : download_archive(settings, archive, sender);
      !s)
    return s;
  step(settings, InstallStep::downloaded);
  report(sender, UpdateState::installing());

  const std::string tag = work.filename().string().substr(0, 16);
  if (Result<void> s = unpack_and_install(archive, work, settings, tag); !s) return s;

  std::error_code ec;
  remove_work_directory(work_dir, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return system_error(work, ec);
  if (Result<void> s = start_relaunch(relaunch_command_line(settings.relaunch_command, installed.string())); !s)
    return s;

  report(sender, UpdateState::idle());
  sender.send(Exit{});
  return {};
}

// A failed update gives back the disk it took: a refused archive of 1 GiB, or
// a bomb unpacked up to its limit, must not stay to fill the disk on a retry.
void discard_work_directory(WorkDirectory& work) {
  std::error_code ec;
  const std::uint64_t freed = remove_work_directory(work, ec);
  if (ec == std::errc::no_such_file_or_directory) return;  // already removed on the way to the relaunch
  if (ec) log::warn("updater: could not remove the work folder {}: {}", escape_text(work.path.string()), ec.message());
  else log::info("updater: removed the failed update's work folder ({})", human_size(freed));
}

}  // namespace

Result<void> upgrade(const Sender<UpdaterClientMessage>& sender, const UpdaterSettings& settings) {
  // Refused before the first report, so the game is never left showing a download.
  if (settings.package_managed)
    return Error{"this copy of Zarnok is installed by the package manager; update it there"};
  if (settings.install_dir.empty())
    return Error{"this copy of Zarnok is not an installed one (no launcher beside its bin folder); nothing to update"};
  // A key that can verify nothing would fail only after the whole download.
  if (Result<void> s = check_updater_settings(settings); !s) return s;
  report(sender, UpdateState::downloading(0.0f));
  std::error_code ec;
  // Held (and its marker locked) until the update returns; a kill leaves it to
  // the next start, an exception (a test's simulated kill) leaves it as it is.
  WorkDirectory work = create_work_directory(settings.temp_dir, ec);
  if (ec) return Error{fmt::format("cannot create the work directory: {}", ec.message())};
  Result<void> result = update_in(work, sender, settings);
  if (!result) discard_work_directory(work);
  return result;
}

}  // namespace zk
