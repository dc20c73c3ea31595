/*
 * Gives a test its own temporary directory and lets it compare a file tree before and after an
 * operation. snapshot turns each entry into text keyed by its path relative to the root, using
 * read_file for contents, so two maps can be compared directly.
 */
#include "support/sandbox/sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zk::test {

namespace fs = std::filesystem;

Sandbox::Sandbox(const fs::path& parent) {
  // mkdtemp overwrites the X characters in place, so templ then holds the real name.
  std::string templ = (parent / "zk-updater-XXXXXX").string();
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed under " + parent.string());
  path_ = templ;
}

Sandbox::~Sandbox() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  // Tests may leave read-only directories; root removes them anyway.
  fs::remove_all(path_, ec);
}

TreeSnapshot snapshot(const fs::path& root, const std::vector<fs::path>& skip) {
  TreeSnapshot out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
    if (ec) throw std::runtime_error("snapshot: " + ec.message());
    const fs::path p = it->path();
    bool skipped = false;
    for (const auto& s : skip) skipped = skipped || p == s;
    if (skipped) {
      // Keeps the walk out of a skipped directory, so its contents are left out too.
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    ::lstat(p.c_str(), &st);
    std::ostringstream d;
    // A regular file with mode 0644 containing "hi" reads "100644 mtime <seconds> [hi]".
    d << std::oct << st.st_mode << std::dec << " mtime " << st.st_mtime;
    if (S_ISLNK(st.st_mode)) d << " -> " << fs::read_symlink(p).string();
    else if (S_ISREG(st.st_mode)) d << " [" << read_file(p) << "]";
    // Lexically: fs::relative resolves links, which would file a link under its target's name.
    out[p.lexically_relative(root).string()] = d.str();
  }
  return out;
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  // The mask drops the file type: 0100644 becomes 0644.
  return st.st_mode & 07777;
}

}  // namespace zk::test
