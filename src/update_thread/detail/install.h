// Putting an unpacked bundle in place without ever leaving the machine without
// a usable one, even when the process is killed at any point:
//
//   verify_unpacked_bundle(root, "Zarnok.app")  exactly one real bundle, links inside
//   check_executables(bundle, {"zarnok"})       the launcher is a runnable file
//   flush_tree(root / "Zarnok.app")             every file and directory on disk
//   replace_bundle(new, installed, tag, opts)   one atomic exchange where the system
//                                               has one, else park-then-rename
//   recover_install(install_dir, "Zarnok.app")  at start-up: finish what a crash left
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "update_thread/settings.h"

namespace zk {

// Checks that `unpack_root` holds exactly one entry, the real directory
// `bundle_name`, and that every symbolic link inside it resolves inside it.
Result<void> verify_unpacked_bundle(const std::filesystem::path& unpack_root, const std::string& bundle_name);

// Checks that each of `relative_paths` inside `bundle` is a regular file (not a
// link, not a directory) that its owner may run; the error names the first that is not.
Result<void> check_executables(const std::filesystem::path& bundle, const std::vector<std::string>& relative_paths);

// fsyncs every regular file and directory below `root`, `root` itself and its
// parent, so that what a swap makes visible is also what survives a power cut.
Result<void> flush_tree(const std::filesystem::path& root);

struct SwapOptions {
  bool atomic = true;                        // false: the two-rename fallback only
  int exchange_errno = 0;                    // test seam: the exchange answers this instead of running
  std::function<void(InstallStep)> on_step;  // test seam
};

// Replaces `installed` with `new_bundle` (same volume). With an old bundle, the
// two are exchanged in one step (Linux renameat2 RENAME_EXCHANGE, macOS
// renamex_np RENAME_SWAP), after which the old copy sits at `new_bundle` and is
// deleted. Where that is unsupported, the old bundle is parked as
// ".<name>.old-<tag>" beside it, the new one renamed in and the parked one
// deleted (or moved back if the rename failed). Before the first rename the
// recovery record ".<name>.swap" beside them names the parked copy, and it
// goes last: between the renames nothing is at `installed`, and the record is
// how a fresh start still finds the install.
Result<void> replace_bundle(const std::filesystem::path& new_bundle, const std::filesystem::path& installed,
                            const std::string& tag, const SwapOptions& options = {});

// Names of the directories an update leaves beside the bundle while it runs.
std::string parked_prefix(const std::string& bundle_name);         // ".Zarnok.app.old-"
std::string staging_prefix(const std::string& bundle_name);        // ".Zarnok.app.staging-"
std::string recovery_record_name(const std::string& bundle_name);  // ".Zarnok.app.swap"

// The bundle name a recovery record in `dir` gives `folder_name`: the name
// itself when the record for it exists, the bundle it was parked from when
// `folder_name` is a parked copy that a record names; nullopt otherwise.
std::optional<std::string> recorded_bundle_name(const std::filesystem::path& dir, const std::string& folder_name);

// Finishes what an interrupted update left in `install_dir`: a missing bundle is
// restored from a parked old copy; parked copies beside a bundle and staging
// directories are deleted, and so is the recovery record once a bundle is in
// place. One log line for each thing recovered.
void recover_install(const std::filesystem::path& install_dir, const std::string& bundle_name);

// Deletes `path` with everything in it; `after_first` runs once the first entry
// inside it is gone (a test seam for a deletion cut short).
void remove_tree(const std::filesystem::path& path, const std::function<void()>& after_first, std::error_code& ec);

// True when both paths exist on the same file system, so a rename can move one beside the other.
bool same_volume(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zk
