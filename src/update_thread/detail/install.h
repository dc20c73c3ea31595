// Putting an unpacked bundle in place without ever leaving the machine without
// a usable one, even when the process is killed at any point:
//
//   verify_unpacked_bundle(root, "Zarnok.app")  exactly one real bundle, links inside
//   flush_tree(root / "Zarnok.app")             every file and directory on disk
//   replace_bundle(new, installed, tag, opts)   one atomic exchange where the system
//                                               has one, else park-then-rename
//   recover_install(install_dir, "Zarnok.app")  at start-up: finish what a crash left
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"
#include "update_thread/settings.h"

namespace zk {

// Checks that `unpack_root` holds exactly one entry, the real directory
// `bundle_name`, and that every symbolic link inside it resolves inside it.
Result<void> verify_unpacked_bundle(const std::filesystem::path& unpack_root, const std::string& bundle_name);

// fsyncs every regular file and directory below `root`, `root` itself and its
// parent, so that what a swap makes visible is also what survives a power cut.
Result<void> flush_tree(const std::filesystem::path& root);

struct SwapOptions {
  bool atomic = true;                        // false: the two-rename fallback only
  std::function<void(InstallStep)> on_step;  // test seam
};

// Replaces `installed` with `new_bundle` (same volume). With an old bundle, the
// two are exchanged in one step (Linux renameat2 RENAME_EXCHANGE, macOS
// renamex_np RENAME_SWAP), after which the old copy sits at `new_bundle` and is
// deleted. Where that is unsupported, the old bundle is parked as
// ".<name>.old-<tag>" beside it, the new one renamed in and the parked one
// deleted (or moved back if the rename failed).
Result<void> replace_bundle(const std::filesystem::path& new_bundle, const std::filesystem::path& installed,
                            const std::string& tag, const SwapOptions& options = {});

// Names of the directories an update leaves beside the bundle while it runs.
std::string parked_prefix(const std::string& bundle_name);   // ".Zarnok.app.old-"
std::string staging_prefix(const std::string& bundle_name);  // ".Zarnok.app.staging-"

// Finishes what an interrupted update left in `install_dir`: a missing bundle is
// restored from a parked old copy; parked copies beside a bundle and staging
// directories are deleted. One log line for each.
void recover_install(const std::filesystem::path& install_dir, const std::string& bundle_name);

// Deletes `path` with everything in it; `after_first` runs once the first entry
// inside it is gone (a test seam for a deletion cut short).
void remove_tree(const std::filesystem::path& path, const std::function<void()>& after_first, std::error_code& ec);

// True when both paths exist on the same file system, so a rename can move one beside the other.
bool same_volume(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zk
