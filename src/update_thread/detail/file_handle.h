// An owned POSIX file descriptor: closed when dropped, errors as std::error_code
// so that their text is the system's own description.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <system_error>

namespace zk {

class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& o) noexcept : fd_(o.release()) {}
  FileHandle& operator=(FileHandle&& o) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }

  // Creates or truncates `path` for writing.
  static FileHandle create(const std::filesystem::path& path, std::error_code& ec);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int release();
  void close();

  // Writes the whole block, retrying short writes; nothing is partially reported.
  void write_all(std::span<const std::byte> block, std::error_code& ec) const;

 private:
  int fd_ = -1;
};

}  // namespace zk
