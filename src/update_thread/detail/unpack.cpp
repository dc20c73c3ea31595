#include "update_thread/detail/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "base/escape.h"
#include "base/log.h"

namespace zk {

namespace fs = std::filesystem;

namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ReadDeleter>;
using ArchiveWriter = std::unique_ptr<archive, WriteDeleter>;

std::string archive_text(archive* a, std::string_view fallback) {
  const char* text = archive_error_string(a);
  return text ? std::string(text) : std::string(fallback);
}

// A failed write names the entry and gives the system's reason ("No space left
// on device"), not libarchive's generic wording.
Result<void> write_failure(archive* out, std::string_view name) {
  const int err = archive_errno(out);
  const std::string reason = err > 0 ? std::strerror(err) : archive_text(out, "write failed");
  return Error{fmt::format("cannot write {}: {}", name, reason)};
}

// Directories, regular files and links are all a bundle holds; a device node,
// FIFO or socket from a server is refused rather than created.
Result<void> check_entry_type(archive_entry* entry, std::string_view name) {
  if (archive_entry_hardlink(entry)) return {};  // its target must be a regular file
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
    case AE_IFLNK: return {};
    case AE_IFCHR:
    case AE_IFBLK: return Error{fmt::format("entry {} is a device node", name)};
    case AE_IFIFO: return Error{fmt::format("entry {} is a FIFO", name)};
    case AE_IFSOCK: return Error{fmt::format("entry {} is a socket", name)};
    default: return Error{fmt::format("entry {} has an unknown type", name)};
  }
}

struct UnpackCount {
  const UpdateLimits* limits;
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

// What a directory entry asked for, checked once the archive is closed.
struct DirectoryFixup {
  fs::path dest;
  std::string name;  // the entry's own text, for the error
  mode_t perm;
  bool has_mtime;
  timespec mtime;
};

Result<void> count_entry(UnpackCount& count, archive_entry* entry, std::string_view name) {
  const UpdateLimits& limits = *count.limits;
  if (++count.entries > limits.max_entries)
    return Error{fmt::format("the update archive holds more than {} entries", limits.max_entries)};
  if (name.size() > limits.max_entry_path_bytes)
    return Error{fmt::format("archive entry path longer than {} bytes", limits.max_entry_path_bytes)};
  const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
  if (size < 0 || static_cast<std::uint64_t>(size) > limits.max_unpacked_bytes - count.bytes)
    return Error{fmt::format("the update archive unpacks to more than {} bytes", limits.max_unpacked_bytes)};
  count.bytes += static_cast<std::uint64_t>(size);
  return {};
}

// What the archive may ask of a mode: no write bits for group or others (a
// world-writable launcher is anyone's to replace), no setuid, setgid or sticky.
constexpr mode_t installed_mode_mask = 0755;

bool resolves_within(const fs::path& path, const fs::path& root) {
  auto resolved = resolve_links(path);
  return resolved && is_within(*resolved, root);
}

void push_front_steps(std::deque<std::string>& pending, const fs::path& path) {
  std::vector<std::string> steps;
  for (const auto& step : path.relative_path()) steps.push_back(step.string());
  pending.insert(pending.begin(), steps.begin(), steps.end());
}

// Checks a link entry and points its hard-link name at the unpacked copy.
Result<void> check_links(archive_entry* entry, const fs::path& dest, const fs::path& root, std::string_view name) {
  if (const char* link = archive_entry_symlink(entry)) {
    fs::path target(link);
    if (target.is_absolute() || !resolves_within(dest.parent_path() / target, root))
      return Error{fmt::format("symbolic link {} -> {} points outside the bundle", name, link)};
  }
  if (const char* link = archive_entry_hardlink(entry)) {
    auto rel = relative_entry_path(link);
    fs::path target = rel ? root / *rel : fs::path();
    struct stat st {};
    if (!rel || fs::path(link).is_absolute() || !resolves_within(target, root) || ::lstat(target.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
      return Error{fmt::format("hard link {} -> {} points outside the bundle", name, link)};
    archive_entry_set_hardlink(entry, target.c_str());
  }
  return {};
}

// Any result but OK is a failure: on a full disk libarchive reports "Write
// failed" as a mere warning and would pad the file with zeros.
Result<void> copy_data(archive* in, archive* out, std::string_view name) {
  const void* buffer = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    int r = archive_read_data_block(in, &buffer, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r != ARCHIVE_OK) return Error{archive_text(in, "cannot read the archive")};
    if (archive_write_data_block(out, buffer, size, offset) != ARCHIVE_OK) return write_failure(out, name);
  }
}

Result<void> unpack_entry(archive* in, archive* out, archive_entry* entry, const fs::path& root, UnpackCount& count,
                          std::vector<DirectoryFixup>& directories) {
  const char* raw = archive_entry_pathname(entry);
  if (!raw) return Error{"archive entry without a path"};
  const std::string name = raw;  // the entry's own text; changed below
  if (Result<void> s = count_entry(count, entry, name); !s) return s;
  auto rel = relative_entry_path(raw);
  if (!rel) {
    log::warn("updater: skipped archive entry {}", escape_text(name));
    return {};
  }
  if (Result<void> s = check_entry_type(entry, name); !s) return s;
  fs::path dest = root / *rel;
  if (!resolves_within(dest.parent_path(), root))
    return Error{fmt::format("entry {} would be written through a link outside the bundle", name)};
  if (Result<void> s = check_links(entry, dest, root, name); !s) return s;
  // A link already at this place is replaced, never written through.
  struct stat st {};
  if (::lstat(dest.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    fs::remove(dest, ec);
    if (ec) return Error{fmt::format("{}: {}", dest.string(), ec.message())};
  }
  archive_entry_set_pathname(entry, dest.c_str());
  archive_entry_set_perm(entry, archive_entry_perm(entry) & installed_mode_mask);
  if (archive_write_header(out, entry) != ARCHIVE_OK) return write_failure(out, name);
  if (archive_entry_size(entry) > 0) {
    if (Result<void> s = copy_data(in, out, name); !s) return s;
  }
  if (archive_write_finish_entry(out) != ARCHIVE_OK) return write_failure(out, name);
  if (archive_entry_filetype(entry) == AE_IFDIR && !archive_entry_hardlink(entry)) {
    const bool has_mtime = archive_entry_mtime_is_set(entry) != 0;
    timespec mtime{};
    if (has_mtime) {
      mtime.tv_sec = static_cast<time_t>(archive_entry_mtime(entry));
      mtime.tv_nsec = archive_entry_mtime_nsec(entry);
    }
    directories.push_back({dest, name, static_cast<mode_t>(archive_entry_perm(entry)), has_mtime, mtime});
  }
  return {};
}

// libarchive sets directory modes and times when the archive is closed and
// ignores a failure there, which would leave a directory at the mode it was
// made with (writable by its owner) in a bundle that counts as installed. So
// each directory is checked, set again where it is not as asked, and a failure
// to do so is an error. Deepest first: a parent made read-only must not stop a child.
Result<void> check_directory_fixups(std::vector<DirectoryFixup>& directories) {
  std::stable_sort(directories.begin(), directories.end(), [](const DirectoryFixup& a, const DirectoryFixup& b) {
    return std::distance(a.dest.begin(), a.dest.end()) > std::distance(b.dest.begin(), b.dest.end());
  });
  for (const DirectoryFixup& d : directories) {
    const int fd = ::open(d.dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;  // replaced by a later entry
      return Error{fmt::format("cannot write {}: {}", d.name, std::strerror(errno))};
    }
    struct stat st {};
    int failed = ::fstat(fd, &st) != 0 ? errno : 0;
    if (!failed && (st.st_mode & 07777) != d.perm && ::fchmod(fd, d.perm) != 0) failed = errno;
    if (!failed && d.has_mtime && (st.st_mtim.tv_sec != d.mtime.tv_sec || st.st_mtim.tv_nsec != d.mtime.tv_nsec)) {
      const timespec times[2] = {{0, UTIME_OMIT}, d.mtime};
      if (::futimens(fd, times) != 0) failed = errno;
    }
    ::close(fd);
    if (failed) return Error{fmt::format("cannot write {}: {}", d.name, std::strerror(failed))};
  }
  return {};
}

}  // namespace

bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty() && std::next(r) == root.end()) break;  // root given with a trailing slash
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// weakly_canonical would stop at a dangling link, and a link that dangles now
// may lead outside once later entries exist; so every link is followed here.
std::optional<fs::path> resolve_links(const fs::path& path) {
  std::deque<std::string> pending;
  push_front_steps(pending, path);
  fs::path done = "/";
  int hops = 0;
  while (!pending.empty()) {
    const std::string step = std::move(pending.front());
    pending.pop_front();
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      done = done.parent_path();
      continue;
    }
    fs::path next = done / step;
    struct stat st {};
    if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (++hops > 40) return std::nullopt;  // the system's own limit is of this order
      std::error_code ec;
      fs::path target = fs::read_symlink(next, ec);
      if (ec) return std::nullopt;
      if (target.is_absolute()) done = "/";
      push_front_steps(pending, target);
      continue;
    }
    done = next;
  }
  return done;
}

std::optional<fs::path> relative_entry_path(std::string_view raw) {
  fs::path rel;
  size_t i = 0;
  while (i <= raw.size()) {
    size_t slash = raw.find('/', i);
    if (slash == std::string_view::npos) slash = raw.size();
    std::string_view step = raw.substr(i, slash - i);
    if (step == "..") return std::nullopt;
    if (!step.empty() && step != ".") rel /= fs::path(step);
    i = slash + 1;
  }
  if (rel.empty()) return std::nullopt;
  return rel;
}

Result<void> unpack_tar_gz(const fs::path& archive_path, const fs::path& target, const UpdateLimits& limits,
                           const std::function<void()>& after_entry) {
  std::error_code ec;
  const fs::path root = fs::canonical(target, ec);
  if (ec) return Error{fmt::format("{}: {}", target.string(), ec.message())};

  ArchiveReader in(archive_read_new());
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return Error{archive_text(in.get(), "cannot open the archive")};

  ArchiveWriter out(archive_write_disk_new());
  // PERM applies the mode as given (masked per entry by installed_mode_mask);
  // no OWNER: files belong to whoever runs the update.
  archive_write_disk_set_options(out.get(),
                                 ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  archive_write_disk_set_standard_lookup(out.get());

  archive_entry* entry = nullptr;
  UnpackCount count{&limits};
  std::vector<DirectoryFixup> directories;
  for (;;) {
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return Error{archive_text(in.get(), "cannot read the archive")};
    if (archive_filter_code(in.get(), 0) != ARCHIVE_FILTER_GZIP)
      return Error{"the update archive is not gzip-compressed"};
    if (Result<void> s = unpack_entry(in.get(), out.get(), entry, root, count, directories); !s) return s;
    if (after_entry) after_entry();
  }
  // Closing applies the deferred directory modes and times; a failure there is a failure too.
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    const int err = archive_errno(out.get());
    return Error{fmt::format("cannot finish unpacking: {}",
                             err > 0 ? std::strerror(err) : archive_text(out.get(), "unknown error"))};
  }
  return check_directory_fixups(directories);
}

}  // namespace zk
