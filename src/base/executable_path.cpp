/*
 * Asks the operating system for the program's path, and derives the installed data folder from a
 * given path by its folder names.
 */
#include "base/executable_path.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>
#endif

namespace zk {

namespace fs = std::filesystem;

std::optional<fs::path> executable_path() {
  std::error_code ec;
#if defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);  // asks for the size it needs
  std::vector<char> buffer(size + 1, '\0');
  // Nonzero means the buffer was too small.
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  fs::path exe = fs::canonical(buffer.data(), ec);
#else
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
#endif
  // Covers both platforms' lookups, which report failure through ec instead of throwing.
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<fs::path> installed_data_dir(const fs::path& executable) {
  const fs::path bin = executable.parent_path();
  // games/: where Debian keeps a game's programs (/usr/games beside /usr/share).
  if (bin.filename() != "bin" && bin.filename() != "games") return std::nullopt;
  // /usr/games/zarnok leads to /usr/share/zarnok.
  fs::path data = bin.parent_path() / "share" / "zarnok";
  std::error_code ec;
  // A missing folder or a failed lookup both count as not installed.
  if (!fs::is_directory(data, ec)) return std::nullopt;
  return data;
}

}  // namespace zk
