#include "update_thread/detail/work_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace zk {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t name_bytes = 32;

std::error_code last_error() { return {errno, std::system_category()}; }

bool is_work_name(std::string_view name) {
  return name.size() == name_bytes * 2 && name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

fs::path parent_or_temp(const fs::path& parent, std::error_code& ec) {
  ec.clear();
  return parent.empty() ? fs::temp_directory_path(ec) : parent;
}

// What a deleted inode gives back; a file with other hard links frees nothing.
std::uint64_t freed_by(const struct stat& st) {
  if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) return 0;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

std::vector<std::string> entry_names(int dir_fd, std::error_code& ec) {
  std::vector<std::string> names;
  const int fd = ::dup(dir_fd);
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!d) {
    ec = last_error();
    if (fd >= 0) ::close(fd);
    return names;
  }
  ::rewinddir(d);
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

// Deletes what the open directory holds. Names are read first and each entry
// is looked at without following links: a link is removed, never entered.
void remove_contents(int dir_fd, std::uint64_t& freed, std::error_code& ec, int depth = 0, bool keep_markers = false) {
  if (depth > 256) {
    ec = std::make_error_code(std::errc::too_many_links);
    return;
  }
  for (const std::string& name : entry_names(dir_fd, ec)) {
    if (keep_markers && (name == work_marker_name || name == pending_marker_name)) continue;
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT && !ec) ec = last_error();
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        if (!ec) ec = last_error();
        continue;
      }
      // A read-only directory from the archive must still give up its entries.
      if ((st.st_mode & 0700) != 0700) ::fchmod(sub, (st.st_mode & 07777) | 0700);
      remove_contents(sub, freed, ec, depth + 1);
      ::close(sub);
      if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0) freed += freed_by(st);
      else if (errno != ENOENT && !ec) ec = last_error();
    } else if (::unlinkat(dir_fd, name.c_str(), 0) == 0) {
      freed += freed_by(st);
    } else if (errno != ENOENT && !ec) {
      ec = last_error();
    }
  }
}

// Removes the directory `name` inside `parent_fd`, already open as `dir_fd`.
// The marker goes last and only once `lock` is closed: a file system that keeps
// a deleted file while it is open (FUSE renames it to .fuse_hidden...) would
// otherwise keep the directory from being removed. Once the lock is gone
// another client's start may remove the rest first: what is gone already is
// no failure.
std::uint64_t remove_opened(int parent_fd, const std::string& name, int dir_fd, FileHandle& lock, std::error_code& ec) {
  std::uint64_t freed = 0;
  struct stat st {};
  const bool have_stat = ::fstat(dir_fd, &st) == 0;
  remove_contents(dir_fd, freed, ec, 0, true);
  lock.close();
  remove_contents(dir_fd, freed, ec);
  if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0) {
    if (have_stat) freed += freed_by(st);
  } else if (!ec) {
    ec = last_error();  // no_such_file_or_directory: removed by another start meanwhile
  }
  return freed;
}

bool is_empty_directory(int dir_fd) {
  std::error_code ec;
  return entry_names(dir_fd, ec).empty() && !ec;
}

// Opens `name` in `parent_fd` when it is one of our work directories that no
// running update holds; the returned lock keeps it so until it is deleted.
bool open_leftover(int parent_fd, const std::string& name, FileHandle& dir, FileHandle& lock) {
  if (!is_work_name(name)) return false;
  struct stat st {};
  if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  dir = FileHandle(::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  if (!dir.is_open() || ::fstat(dir.fd(), &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
    return false;  // replaced between the look and the open
  lock = FileHandle(::openat(dir.fd(), work_marker_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // Killed before the marker got its name: the pending one is locked just the same.
  if (!lock.is_open() && errno == ENOENT)
    lock = FileHandle(::openat(dir.fd(), pending_marker_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // Killed between the mkdir and the marker: an empty directory under a name only
  // an update makes. rmdir takes nothing but an empty directory, so nobody's
  // data can go with it.
  if (!lock.is_open()) return errno == ENOENT && is_empty_directory(dir.fd());
  struct stat marker {};
  if (::fstat(lock.fd(), &marker) != 0 || !S_ISREG(marker.st_mode)) return false;
  return ::flock(lock.fd(), LOCK_EX | LOCK_NB) == 0;  // held: an update is running there
}

}  // namespace

std::string random_hex_name(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return {};
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

WorkDirectory create_work_directory(const fs::path& parent, std::error_code& ec) {
  const fs::path base = parent_or_temp(parent, ec);
  if (ec) return {};
  std::string name = random_hex_name(name_bytes);
  if (name.empty()) {
    ec = std::make_error_code(std::errc::io_error);
    return {};
  }
  WorkDirectory work{base / name, {}};
  // mkdir, not create_directories: an existing directory of that name is an error.
  if (::mkdir(work.path.c_str(), 0700) != 0) {
    ec = last_error();
    return {};
  }
  // The marker is locked before it gets its name, so a client starting now
  // never sees it unlocked. Killed before the rename, the pending marker (or,
  // before that, an empty directory) tells the next start that it may go.
  const fs::path pending = work.path / pending_marker_name;
  work.lock = FileHandle(::open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!work.lock.is_open() || ::flock(work.lock.fd(), LOCK_EX) != 0 ||
      ::rename(pending.c_str(), (work.path / work_marker_name).c_str()) != 0) {
    ec = last_error();
    std::error_code ignored;
    remove_work_directory(work, ignored);
    return {};
  }
  return work;
}

std::uint64_t remove_work_directory(WorkDirectory& work, std::error_code& ec) {
  ec.clear();
  const fs::path parent = work.path.parent_path().empty() ? fs::path(".") : work.path.parent_path();
  FileHandle parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string name = work.path.filename().string();
  FileHandle dir_fd(parent_fd.is_open()
                        ? ::openat(parent_fd.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                        : -1);
  if (!dir_fd.is_open()) {
    ec = last_error();
    work.lock.close();
    return 0;
  }
  return remove_opened(parent_fd.fd(), name, dir_fd.fd(), work.lock, ec);
}

std::uint64_t remove_tree_nofollow(const fs::path& dir, std::error_code& ec) {
  ec.clear();
  const fs::path parent = dir.parent_path().empty() ? fs::path(".") : dir.parent_path();
  FileHandle parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.is_open()) {
    ec = last_error();
    return 0;
  }
  const std::string name = dir.filename().string();
  FileHandle dir_fd(::openat(parent_fd.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_fd.is_open()) {
    ec = last_error();
    return 0;
  }
  FileHandle no_lock;
  return remove_opened(parent_fd.fd(), name, dir_fd.fd(), no_lock, ec);
}

LeftoverCleanup remove_leftover_work_directories(const fs::path& parent) {
  LeftoverCleanup done;
  std::error_code ec;
  const fs::path base = parent_or_temp(parent, ec);
  if (ec) return done;
  FileHandle parent_fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.is_open()) return done;
  for (const std::string& name : entry_names(parent_fd.fd(), ec)) {
    FileHandle dir, lock;
    if (!open_leftover(parent_fd.fd(), name, dir, lock)) continue;
    std::error_code removal;
    done.bytes += remove_opened(parent_fd.fd(), name, dir.fd(), lock, removal);
    if (!removal) ++done.removed;
  }
  return done;
}

std::string human_size(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  static constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, units[unit]);
}

}  // namespace zk
