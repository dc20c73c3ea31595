/*
 * Locates, parses and rewrites a small key=value text file, holding the pairs in a sorted map in
 * between. Writing replaces the whole file from that map, so to change one key a caller reads
 * first, sets it, then writes. Comments and malformed lines are not carried over.
 */
#include "settings/settings_file.h"

#include <unistd.h>

#include <fmt/format.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace zk {

namespace {

// A settings file is a few lines; anything past this is not read.
constexpr size_t max_settings_bytes = 64 * 1024;

// Includes '\r', so files with CRLF line ends read the same. Blank text gives an empty string.
std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

}  // namespace

std::optional<std::filesystem::path> settings_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // The XDG rule: a relative value is ignored.
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "zarnok" / "settings.ini";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".config" / "zarnok" / "settings.ini";
  return std::nullopt;
}

SettingsFile SettingsFile::read(const std::filesystem::path& path) {
  SettingsFile file;
  std::ifstream in(path);
  std::string line;
  size_t read = 0;
  // The limit is checked before each line, so a line begun below it is still read whole.
  while (read < max_settings_bytes && std::getline(in, line)) {
    read += line.size() + 1;
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    // Only the first '=' splits: "name = a=b" gives "name" and "a=b". A repeated key keeps its
    // last value.
    std::string key = trimmed(line.substr(0, eq));
    if (!key.empty()) file.values_[key] = trimmed(line.substr(eq + 1));
  }
  return file;
}

std::optional<std::string> SettingsFile::get(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void SettingsFile::set(const std::string& key, const std::string& value) { values_[key] = value; }

Result<void> SettingsFile::write(const std::filesystem::path& path) const {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Error{"cannot create " + path.parent_path().string() + ": " + ec.message()};
  std::filesystem::path temp = path;
  // Same folder, so the rename stays within one filesystem; the process id keeps two processes
  // from sharing a temporary file.
  temp += fmt::format(".tmp-{}", ::getpid());
  {
    std::FILE* f = std::fopen(temp.c_str(), "w");
    if (!f) return Error{"cannot write " + temp.string()};
    bool ok = true;
    for (const auto& [k, v] : values_) ok = ok && std::fprintf(f, "%s=%s\n", k.c_str(), v.c_str()) > 0;
    // Flushing must come before fsync, which sees only what has left the stdio buffer. Each call
    // stands left of `&& ok`, so the file is closed even after a failure.
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
      std::filesystem::remove(temp, ec);
      return Error{"cannot write " + temp.string()};
    }
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    // A separate code, so the cleanup does not overwrite the rename's error reported below.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return Error{"cannot replace " + path.string() + ": " + ec.message()};
  }
  return {};
}

}  // namespace zk
