/*
 * Checks an unpacked bundle, swaps it for the installed one, and repairs a swap that was cut short
 * when recover_install runs later. The swap is one atomic exchange where the system offers it,
 * otherwise two renames with the old bundle parked under a dot-name beside it. A small record file
 * names that parked copy from before the first rename until the copy has been dealt with, so what
 * a crash leaves can be read from the directory alone. The swap never looks inside the new bundle,
 * so the content checks and flush_tree have to come before replace_bundle. Once the new bundle is
 * in place, trouble with flushing or cleaning up is only logged.
 */
#include "update_thread/detail/install.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/escape.h"
#include "base/log.h"
#include "update_thread/detail/unpack.h"

namespace zk {

namespace fs = std::filesystem;

namespace {

Result<void> system_error(const fs::path& path, const std::error_code& ec) {
  return Error{fmt::format("{}: {}", path.string(), ec.message())};
}

// Reads errno, so it must run before any other call that could overwrite it.
std::error_code last_error() { return {errno, std::system_category()}; }

// Refuses the bundle when a symbolic link in it resolves outside it, or cannot be resolved at all.
// Links that stay within the bundle are accepted.
Result<void> links_stay_inside(const fs::path& bundle) {
  std::error_code ec;
  // The root has its own links resolved first, because each link's resolved target is compared
  // with it.
  const fs::path root = fs::canonical(bundle, ec);
  if (ec) return system_error(bundle, ec);
  // The directory iterator does not follow links, so each one is seen once, as a link.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    auto resolved = resolve_links(it->path());
    if (!resolved || !is_within(*resolved, root))
      return Error{fmt::format("symbolic link {} points outside the bundle", it->path().string())};
  }
  if (ec) return system_error(bundle, ec);
  return {};
}

// Opens read-only, which is enough for fsync. O_NOFOLLOW makes a symbolic link at the end of the
// path fail to open, and O_DIRECTORY does the same for a non-directory when one is expected.
Result<void> fsync_path(const fs::path& path, bool directory) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (directory ? O_DIRECTORY : 0));
  if (fd < 0) return Error{fmt::format("cannot flush {}: {}", path.string(), last_error().message())};
  const int r = ::fsync(fd);
  // Saved before close, which may change errno.
  const std::error_code ec = last_error();
  ::close(fd);
  if (r != 0) return Error{fmt::format("cannot flush {}: {}", path.string(), ec.message())};
  return {};
}

// The rename itself must reach the disk before the old bundle goes.
void flush_directory_quietly(const fs::path& dir) {
  if (Result<void> s = fsync_path(dir, true); !s) log::warn("updater: {}", escape_text(s.error().message));
}

enum class Exchange { done, unsupported, failed };

// Swaps the two names in one step, so neither path is ever missing. A non-zero injected_errno
// skips the system call and is treated as its result: ENOSYS gives unsupported and EACCES gives
// failed, with both paths untouched.
Exchange exchange_paths(const fs::path& a, const fs::path& b, int injected_errno, std::error_code& ec) {
  if (injected_errno != 0) {
    errno = injected_errno;
  } else {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return Exchange::done;
#elif defined(__APPLE__)
    if (::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0) return Exchange::done;
#else
    errno = ENOSYS;
#endif
  }
  const int err = errno;
  ec.assign(err, std::system_category());
  // These codes mean that the system or file system lacks the exchange, so the caller may try
  // another way. Any other code is a real failure and ends the swap.
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP) return Exchange::unsupported;
  return Exchange::failed;
}

void step(const SwapOptions& options, InstallStep s) {
  if (options.on_step) options.on_step(s);
}

void delete_old_copy(const fs::path& old_copy, const SwapOptions& options) {
  // The new bundle is in place; a leftover old copy is untidy, not broken, and
  // the next start-up removes it.
  std::error_code ec;
  // The callback reports deleting_old after one file is gone and before the rest go.
  remove_tree(
      old_copy, [&] { step(options, InstallStep::deleting_old); }, ec);
  if (ec) log::warn("updater: could not delete the old bundle {}: {}", escape_text(old_copy.string()), ec.message());
}

// The record names the parked copy; it is on disk before the first rename.
Result<void> write_recovery_record(const fs::path& record, const std::string& parked_name) {
  // O_TRUNC replaces a record left by an earlier swap, while O_NOFOLLOW keeps a symbolic link of
  // that name from redirecting the write.
  const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return system_error(record, last_error());
  const std::string text = parked_name + "\n";
  // A short write counts as a failure, since half a name would match no parked copy.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  const std::error_code ec = last_error();
  ::close(fd);
  if (!written) {
    ::unlink(record.c_str());
    return system_error(record, ec);
  }
  flush_directory_quietly(record.parent_path());
  return {};
}

// A record that is already gone counts as removed.
void remove_recovery_record(const fs::path& record) {
  if (::unlink(record.c_str()) != 0 && errno != ENOENT)
    log::warn("updater: could not remove {}: {}", escape_text(record.string()), last_error().message());
  else flush_directory_quietly(record.parent_path());
}

// The parked name a record holds; empty when there is none (or it is no regular file).
std::string read_recovery_record(const fs::path& record) {
  const int fd = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  char buffer[512];
  // Only a regular file is read; anything else takes the -1 path and yields an empty name.
  ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, buffer, sizeof buffer) : -1;
  ::close(fd);
  if (n <= 0) return {};
  std::string text(buffer, static_cast<size_t>(n));
  if (const size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
  return text;
}

// The fallback when no exchange is available. Between the two renames nothing exists at the
// installed path, which is the gap recover_install closes. Tag "42" parks "Game" as
// ".Game.old-42", with the record in ".Game.swap".
Result<void> park_and_rename(const fs::path& new_bundle, const fs::path& installed, const std::string& tag,
                             const SwapOptions& options) {
  std::error_code ec;
  const fs::path parent = installed.parent_path();
  const std::string name = installed.filename().string();
  const fs::path aside = parent / (parked_prefix(name) + tag);
  const fs::path record = parent / recovery_record_name(name);
  if (Result<void> s = write_recovery_record(record, aside.filename().string()); !s) return s;
  fs::rename(installed, aside, ec);
  if (ec) {
    // The installed bundle never moved, so the record would name a copy that does not exist.
    remove_recovery_record(record);
    return system_error(installed, ec);
  }
  flush_directory_quietly(parent);
  step(options, InstallStep::first_rename);
  fs::rename(new_bundle, installed, ec);
  if (ec) {
    Result<void> failure = system_error(installed, ec);
    std::error_code restore_ec;
    // Puts the old bundle back at once, so a failed update still leaves an installed copy. The
    // error returned is that of the second rename, whatever becomes of this one.
    fs::rename(aside, installed, restore_ec);
    if (restore_ec) {
      // The record stays: the next start puts the parked copy back.
      log::error("updater: could not move {} back: {}", escape_text(aside.string()), restore_ec.message());
    } else {
      flush_directory_quietly(parent);
      remove_recovery_record(record);
    }
    return failure;
  }
  flush_directory_quietly(parent);
  step(options, InstallStep::swapped);
  delete_old_copy(aside, options);
  // Goes last: while the parked copy is being deleted, the record still ties its name to the
  // bundle for recorded_bundle_name.
  remove_recovery_record(record);
  return {};
}

// Sorted, because directory order is unspecified and recover_install falls back to the first
// entry. A directory that cannot be read gives an empty list, not an error.
std::vector<fs::path> entries_starting_with(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(prefix, 0) == 0) out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

void remove_logged(const fs::path& path, std::string_view what) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) log::warn("updater: could not remove {} {}: {}", what, escape_text(path.string()), ec.message());
  else log::info("updater: removed {} {}", what, escape_text(path.string()));
}

}  // namespace

Result<void> verify_unpacked_bundle(const fs::path& unpack_root, const std::string& bundle_name) {
  std::error_code ec;
  size_t entries = 0;
  bool bundle_found = false;
  for (fs::directory_iterator it(unpack_root, ec), end; !ec && it != end; it.increment(ec)) {
    ++entries;
    // is_directory follows links, so a link to a directory has to be ruled out separately.
    if (it->path().filename() == bundle_name && it->is_directory(ec) && !it->is_symlink(ec)) bundle_found = true;
  }
  if (ec) return system_error(unpack_root, ec);
  // Every entry counts, dot-files included, so one stray file beside the bundle rejects the
  // archive.
  if (!bundle_found || entries != 1)
    return Error{fmt::format("the update archive does not hold exactly one {} directory", bundle_name)};
  return links_stay_inside(unpack_root / bundle_name);
}

// Returns the first problem found. Paths are relative to the bundle, and the message shows them
// with the bundle's name in front.
Result<void> check_executables(const fs::path& bundle, const std::vector<std::string>& relative_paths) {
  for (const std::string& rel : relative_paths) {
    struct stat st {};
    const fs::path path = bundle / rel;
    const std::string shown = (bundle.filename() / rel).string();
    std::string_view problem;
    // lstat looks at the entry itself, so a link is refused even when it leads to a proper
    // program.
    if (::lstat(path.c_str(), &st) != 0) problem = "is missing";
    else if (S_ISLNK(st.st_mode)) problem = "is a symbolic link, not a program";
    else if (S_ISDIR(st.st_mode)) problem = "is a directory, not a program";
    else if (!S_ISREG(st.st_mode)) problem = "is not a regular file";
    else if ((st.st_mode & S_IXUSR) == 0) problem = "is not executable";
    if (!problem.empty())
      return Error{
          fmt::format("the update archive cannot be started: {} {}; the installed copy is kept", shown, problem)};
  }
  return {};
}

Result<void> flush_tree(const fs::path& root) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    // Links are skipped, as fsync_path would fail to open them.
    if (fs::is_regular_file(st) || fs::is_directory(st)) {
      if (Result<void> s = fsync_path(it->path(), fs::is_directory(st)); !s) return s;
    }
  }
  if (ec) return system_error(root, ec);
  // The walk does not yield the root itself. The parent follows because it holds the root's own
  // directory entry.
  if (Result<void> s = fsync_path(root, true); !s) return s;
  return fsync_path(root.parent_path(), true);
}

Result<void> replace_bundle(const fs::path& new_bundle, const fs::path& installed, const std::string& tag,
                            const SwapOptions& options) {
  std::error_code ec;
  struct stat st {};
  // With nothing installed there is no old copy to protect, and one rename is enough.
  if (::lstat(installed.c_str(), &st) != 0) {
    fs::rename(new_bundle, installed, ec);
    if (ec) return system_error(installed, ec);
    flush_directory_quietly(installed.parent_path());
    step(options, InstallStep::swapped);
    return {};
  }
  if (options.atomic) {
    switch (exchange_paths(new_bundle, installed, options.exchange_errno, ec)) {
      case Exchange::done:
        flush_directory_quietly(installed.parent_path());
        // The exchange changed an entry in both parent directories, which may differ.
        flush_directory_quietly(new_bundle.parent_path());
        step(options, InstallStep::swapped);
        delete_old_copy(new_bundle, options);  // the old bundle now has the new one's name
        return {};
      case Exchange::failed: return system_error(installed, ec);
      case Exchange::unsupported: break;  // this file system cannot exchange: fall back to two renames
    }
  }
  return park_and_rename(new_bundle, installed, tag, options);
}

// replace_bundle, recover_install and recorded_bundle_name all build their names here. Changing a
// pattern would hide leftovers already on disk under the old one.
std::string parked_prefix(const std::string& bundle_name) { return "." + bundle_name + ".old-"; }
std::string staging_prefix(const std::string& bundle_name) { return "." + bundle_name + ".staging-"; }
std::string recovery_record_name(const std::string& bundle_name) { return "." + bundle_name + ".swap"; }

// Finds which bundle a folder belongs to, whether it has its normal name or its parked one. A
// parked name counts only when the bundle's record holds exactly that name.
std::optional<std::string> recorded_bundle_name(const fs::path& dir, const std::string& folder_name) {
  struct stat st {};
  auto has_record = [&](const std::string& bundle) {
    return ::lstat((dir / recovery_record_name(bundle)).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  if (folder_name.empty()) return std::nullopt;
  if (has_record(folder_name)) return folder_name;
  // ".<bundle>.old-<tag>": the tag never holds ".old-", the bundle's name may.
  const size_t old = folder_name.rfind(".old-");
  if (folder_name[0] != '.' || old == std::string::npos || old < 2) return std::nullopt;
  // For ".Game.old-42" the marker is at 5, so four characters from position 1 give "Game". A
  // marker below 2 would leave the name empty.
  const std::string bundle = folder_name.substr(1, old - 1);
  if (!has_record(bundle) || read_recovery_record(dir / recovery_record_name(bundle)) != folder_name)
    return std::nullopt;
  return bundle;
}

// Must not run during a swap of the same bundle, because it deletes the parked and staging
// directories it finds.
void recover_install(const fs::path& install_dir, const std::string& bundle_name) {
  std::error_code ec;
  if (!fs::is_directory(install_dir, ec)) return;
  const fs::path installed = install_dir / bundle_name;
  const fs::path record = install_dir / recovery_record_name(bundle_name);
  std::vector<fs::path> parked = entries_starting_with(install_dir, parked_prefix(bundle_name));
  struct stat st {};
  if (!parked.empty() && ::lstat(installed.c_str(), &st) != 0) {
    // A crash between parking the old bundle and moving the new one in: the
    // parked copy is complete (it was moved whole), so it goes back; the one
    // the record names first, should an earlier crash have left another.
    const std::string named = read_recovery_record(record);
    auto back = std::find_if(parked.begin(), parked.end(), [&](const fs::path& p) { return p.filename() == named; });
    // With no record, or one that matches nothing, the first name in sorted order is restored.
    if (back == parked.end()) back = parked.begin();
    fs::rename(*back, installed, ec);
    if (ec) {
      log::error("updater: could not restore {} from {}: {}", escape_text(installed.string()),
                 escape_text(back->string()), ec.message());
    } else {
      log::warn("updater: restored {} from {}", escape_text(installed.string()), escape_text(back->string()));
      flush_directory_quietly(install_dir);
      parked.erase(back);
    }
  }
  // Checked again because the restore may have failed. Parked copies and the record are removed
  // only while an installed bundle exists; otherwise they may be all that is left to restore from.
  if (::lstat(installed.c_str(), &st) == 0) {
    for (const fs::path& p : parked) remove_logged(p, "leftover old bundle");
    // Part of the recovery above (or of a swap that finished), not a line of its own.
    if (::lstat(record.c_str(), &st) == 0) remove_recovery_record(record);
  }
  for (const fs::path& p : entries_starting_with(install_dir, staging_prefix(bundle_name)))
    remove_logged(p, "stale staging directory");
}

// With a callback, a missing path is reported through ec, since the walk cannot start; without
// one, remove_all treats it as nothing to do.
void remove_tree(const fs::path& path, const std::function<void()>& after_first, std::error_code& ec) {
  ec.clear();
  if (after_first) {
    // Take one file out first, so a deletion cut short right there can be tested.
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
      fs::path first = it->path();
      fs::remove(first, ec);
      if (!ec) after_first();
      break;
    }
    if (ec) return;
  }
  fs::remove_all(path, ec);
}

// Compares device numbers, as a rename cannot cross file systems. The answer is false when either
// path cannot be examined.
bool same_volume(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

}  // namespace zk
