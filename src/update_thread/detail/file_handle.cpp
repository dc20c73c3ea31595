/*
 * Keeps each descriptor with one owner: fd_ is -1 when nothing is held, and release() hands the
 * descriptor over without closing it.
 */
#include "update_thread/detail/file_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zk {

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  // Without this test a self-move would close the descriptor it should keep.
  if (this != &o) {
    close();
    fd_ = o.release();
  }
  return *this;
}

FileHandle FileHandle::create(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ec.assign(errno, std::system_category());
    return FileHandle();
  }
  return FileHandle(fd);
}

int FileHandle::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileHandle::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FileHandle::write_all(std::span<const std::byte> block, std::error_code& ec) const {
  ec.clear();
  while (!block.empty()) {
    ssize_t n = ::write(fd_, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ec.assign(errno, std::system_category());
      return;
    }
    // A short write of 5000 out of 8192 bytes leaves 3192 for the next round.
    block = block.subspan(static_cast<size_t>(n));
  }
}

}  // namespace zk
