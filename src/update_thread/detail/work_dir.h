// The update's private work directory, named from strong random bytes so that
// no other process can guess or pre-create it.
//
// A work directory is ours when it sits in the temporary directory under a name
// of 64 hex digits, is a real directory owned by this user and holds the marker
// file ".zarnok-update". The running update keeps the marker locked (flock), so
// a second client starting meanwhile leaves it alone; a killed update's lock is
// gone with its process, and the next start removes what it left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "update_thread/detail/file_handle.h"

namespace zk {

// `bytes` strong random bytes as lowercase hexadecimal (two digits a byte);
// empty if the system's generator failed.
std::string random_hex_name(std::size_t bytes);

inline constexpr const char* work_marker_name = ".zarnok-update";
// The marker while it is being made (locked already, not yet named).
inline constexpr const char* pending_marker_name = ".zarnok-update.new";

struct WorkDirectory {
  std::filesystem::path path;
  FileHandle lock;  // the marker, locked for as long as this is open
};

// Creates `parent` / <64 hex digits> as one new directory, readable by its owner
// only, with its marker locked; `parent` must exist. An empty `parent` means the
// system temporary directory.
WorkDirectory create_work_directory(const std::filesystem::path& parent, std::error_code& ec);

// Deletes the work directory with everything in it, its marker last and only
// after its lock is closed (a file system that keeps open deleted files, such
// as FUSE, would otherwise keep the directory); returns the bytes freed.
// `ec` is no_such_file_or_directory when it was gone already.
std::uint64_t remove_work_directory(WorkDirectory& work, std::error_code& ec);

// Deletes `dir` and everything in it without following any symbolic link;
// returns the bytes of disk space freed (as far as the deletion got when `ec`
// reports a failure).
std::uint64_t remove_tree_nofollow(const std::filesystem::path& dir, std::error_code& ec);

struct LeftoverCleanup {
  std::size_t removed = 0;
  std::uint64_t bytes = 0;
};

// Removes every work directory in `parent` (empty: the system temporary
// directory) that is ours and not locked by a running update: its marker, or
// the pending marker of an update killed before naming it, or nothing at all
// (killed between the mkdir and the marker). Anything else there, including
// links named like ours, is left alone.
LeftoverCleanup remove_leftover_work_directories(const std::filesystem::path& parent);

// "512 bytes", "3.0 MiB", "1.1 GiB".
std::string human_size(std::uint64_t bytes);

}  // namespace zk
