// Test scaffolding on the real file system: a private directory tree, a
// snapshot of a tree to prove it unchanged, and whole-file reads and writes.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zk::test {

// A fresh directory under the system temporary directory, removed when dropped.
class Sandbox {
 public:
  explicit Sandbox(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every entry below `root` (not following links) as path -> type, mode, mtime
// and content or link target; entries under `skip` are left out.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot(const std::filesystem::path& root, const std::vector<std::filesystem::path>& skip = {});

void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);
unsigned mode_of(const std::filesystem::path& path);  // rwx bits and special bits

}  // namespace zk::test
