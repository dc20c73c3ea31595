/*
 * Streams a tar archive through libarchive's gzip filter into a string in memory. Each public
 * entry method reduces to one add() call, which writes a header and then any content, so entries
 * land in the archive in call order. The bytes are complete only once finish() has closed the
 * writer.
 */
#include "support/archive/tar_gz_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <stdexcept>

namespace zk::test {

namespace {

// Returning the full size tells libarchive that the whole block was consumed; a smaller count
// would mean a partial write.
la_ssize_t append(archive*, void* user, const void* data, size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// Warnings pass, since ARCHIVE_WARN itself is not below the limit; only ARCHIVE_FAILED and
// ARCHIVE_FATAL throw.
void check(int r, archive* a) {
  if (r < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(a) ? archive_error_string(a) : "libarchive");
}

}  // namespace

TarGzBuilder::TarGzBuilder() : writer_(archive_write_new()) {
  check(archive_write_add_filter_gzip(writer_), writer_);
  check(archive_write_set_format_pax_restricted(writer_), writer_);
  // Keep whole blocks small so truncating the output really truncates the stream.
  archive_write_set_bytes_in_last_block(writer_, 1);
  // libarchive keeps the address of out_ for its callback, so the builder must stay where it was
  // constructed.
  check(archive_write_open(writer_, &out_, nullptr, append, nullptr), writer_);
}

TarGzBuilder::~TarGzBuilder() { archive_write_free(writer_); }

void TarGzBuilder::add(std::string_view path, unsigned type, unsigned mode, std::int64_t mtime,
                       std::string_view content, std::string_view link, bool hard) {
  archive_entry* e = archive_entry_new();
  archive_entry_copy_pathname(e, std::string(path).c_str());
  archive_entry_set_filetype(e, type);
  archive_entry_set_perm(e, mode);
  archive_entry_set_mtime(e, mtime, 0);
  // The tar header states the size ahead of the data, so it has to be set before the header is
  // written; directories, links and special entries get 0.
  archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
  if (!link.empty()) {
    if (hard) archive_entry_copy_hardlink(e, std::string(link).c_str());
    else archive_entry_copy_symlink(e, std::string(link).c_str());
  }
  check(archive_write_header(writer_, e), writer_);
  if (!content.empty()) archive_write_data(writer_, content.data(), content.size());
  archive_entry_free(e);
}

TarGzBuilder& TarGzBuilder::dir(std::string_view path, unsigned mode, std::int64_t mtime) {
  add(path, AE_IFDIR, mode, mtime, {}, {}, false);
  return *this;
}

TarGzBuilder& TarGzBuilder::file(std::string_view path, std::string_view content, unsigned mode, std::int64_t mtime) {
  add(path, AE_IFREG, mode, mtime, content, {}, false);
  return *this;
}

TarGzBuilder& TarGzBuilder::symlink(std::string_view path, std::string_view target) {
  add(path, AE_IFLNK, 0777, default_mtime, {}, target, false);
  return *this;
}

TarGzBuilder& TarGzBuilder::hardlink(std::string_view path, std::string_view target) {
  // A hard link is stored as a regular entry without content; the flag makes add() record the
  // target as a hard link, not a symbolic one.
  add(path, AE_IFREG, 0644, default_mtime, {}, target, true);
  return *this;
}

TarGzBuilder& TarGzBuilder::special(std::string_view path, unsigned type) {
  add(path, type, 0666, default_mtime, {}, {}, false);
  return *this;
}

std::string TarGzBuilder::finish() {
  // Closing writes the end-of-archive blocks and the gzip trailer into out_, so it must come
  // before the string is moved out.
  check(archive_write_close(writer_), writer_);
  return std::move(out_);
}

}  // namespace zk::test
