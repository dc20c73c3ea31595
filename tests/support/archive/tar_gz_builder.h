// Real gzip-compressed tar archives, written with libarchive, for update tests.
//
//   TarGzBuilder b;
//   b.dir("Zarnok.app", 0755).file("Zarnok.app/Contents/run", "#!/bin/sh\n", 0755)
//    .symlink("Zarnok.app/Current", "Contents");
//   std::string bytes = b.finish();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct archive;

namespace zk::test {

class TarGzBuilder {
 public:
  TarGzBuilder();
  ~TarGzBuilder();
  TarGzBuilder(const TarGzBuilder&) = delete;
  TarGzBuilder& operator=(const TarGzBuilder&) = delete;

  TarGzBuilder& dir(std::string_view path, unsigned mode = 0755, std::int64_t mtime = default_mtime);
  TarGzBuilder& file(std::string_view path, std::string_view content, unsigned mode = 0644,
                     std::int64_t mtime = default_mtime);
  TarGzBuilder& symlink(std::string_view path, std::string_view target);
  TarGzBuilder& hardlink(std::string_view path, std::string_view target);
  // An entry of any other type (AE_IFIFO, AE_IFCHR, AE_IFBLK, AE_IFSOCK).
  TarGzBuilder& special(std::string_view path, unsigned type);

  // The archive's bytes; the builder is spent afterwards.
  std::string finish();

  static constexpr std::int64_t default_mtime = 1'600'000'000;

 private:
  void add(std::string_view path, unsigned type, unsigned mode, std::int64_t mtime, std::string_view content,
           std::string_view link, bool hard);

  archive* writer_;
  std::string out_;
};

}  // namespace zk::test
