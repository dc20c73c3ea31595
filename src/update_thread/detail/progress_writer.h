// ProgressWriter: a byte writer into a file that counts what it wrote and tells
// a callback the running total after every successful write.
//
//   ProgressWriter w(std::move(file), [&](std::uint64_t total_written) { ... });
//   w.write(block, ec);   // a failed write is neither counted nor reported
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>
#include <utility>

#include "update_thread/detail/file_handle.h"

namespace zk {

template <typename OnProgress>
class ProgressWriter {
 public:
  ProgressWriter(FileHandle file, OnProgress on_progress)
      : file_(std::move(file)), on_progress_(std::move(on_progress)) {}

  // Writes the whole block; returns the number of bytes written (0 on error).
  std::size_t write(std::span<const std::byte> block, std::error_code& ec) {
    file_.write_all(block, ec);
    if (ec) return 0;
    written_ += block.size();
    on_progress_(written_);
    return block.size();
  }

  std::uint64_t written() const { return written_; }

 private:
  FileHandle file_;
  std::uint64_t written_ = 0;
  OnProgress on_progress_;
};

}  // namespace zk
