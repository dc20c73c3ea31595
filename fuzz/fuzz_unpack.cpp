// Unpacking an update archive built from the input, in a scratch directory.
// Invariants: nothing is created or changed outside the target directory;
// every failure comes back as an error status (an exception escaping is a
// crash); after a success every link inside resolves inside, every hard link's
// names are all inside, and no file carries set-id or sticky bits.
//
// The first byte chooses the form:
//   bit 0 set    the rest is the archive file as it is (gzip and tar parsing)
//   bit 0 clear  the rest describes entries, written as a tar (gzip unless bit
//                1 is set, which must then be refused before anything is made):
//                [kind][mode hi][mode lo][name: len, bytes][link: len, bytes][data: len, bytes]
//                kind % 4: 0 file, 1 directory, 2 symbolic link, 3 hard link
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "input_reader.h"
#include "support/sandbox/landlock.h"
#include "update_thread/detail/unpack.h"

namespace {

namespace fs = std::filesystem;
using zk::fuzz::InputReader;

fs::path scratch;       // confined area: zones z0 ⊃ z1 ⊃ z2, target inside z2
fs::path target;        // z2/target
fs::path archive_file;  // z0/update.tar.gz
const char* const zones[] = {"", "z1", "z1/z2"};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_unpack: %s\n", what.c_str());
  std::abort();
}

// Each zone around the target holds only its marker file (and the next zone),
// so a write through "..", a link or a hard link that escapes is seen here.
void make_zones() {
  for (const char* z : zones) {
    fs::create_directories(scratch / z);
    std::ofstream(scratch / z / "marker") << "untouched";
  }
  fs::create_directories(scratch / "z1/z2/target");
}

void check_zones() {
  const std::map<std::string, std::vector<std::string>> expected{
      {"", {"marker", "update.tar.gz", "z1"}}, {"z1", {"marker", "z2"}}, {"z1/z2", {"marker", "target"}}};
  for (const auto& [zone, names] : expected) {
    std::vector<std::string> seen;
    for (const auto& e : fs::directory_iterator(scratch / zone)) seen.push_back(e.path().filename().string());
    std::sort(seen.begin(), seen.end());
    if (seen != names) fail("something was created beside the target in " + (scratch / zone).string());
    struct stat st {};
    const fs::path marker = scratch / zone / "marker";
    if (::lstat(marker.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size != 9)
      fail("the marker " + marker.string() + " was changed or linked");
  }
}

la_ssize_t append(archive*, void* out, const void* data, size_t n) {
  auto* bytes = static_cast<std::vector<char>*>(out);
  bytes->insert(bytes->end(), static_cast<const char*>(data), static_cast<const char*>(data) + n);
  return la_ssize_t(n);
}

std::vector<char> build_archive(InputReader& in, bool gzip) {
  std::vector<char> bytes;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  if (gzip) archive_write_add_filter_gzip(a);
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(a, &bytes, nullptr, append, nullptr);
  archive_entry* e = archive_entry_new();
  while (!in.empty()) {
    const uint8_t kind = in.byte() % 4;
    const unsigned mode = in.u16() & 07777;
    const std::string name(in.sized()), link(in.sized()), data(in.sized());
    archive_entry_clear(e);
    archive_entry_set_pathname(e, name.c_str());
    static constexpr unsigned types[] = {AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFREG};
    archive_entry_set_filetype(e, types[kind]);
    archive_entry_set_perm(e, mode);
    if (kind == 2) archive_entry_set_symlink(e, link.c_str());
    if (kind == 3) archive_entry_set_hardlink(e, link.c_str());
    archive_entry_set_size(e, kind == 0 ? la_int64_t(data.size()) : 0);
    if (archive_write_header(a, e) < ARCHIVE_WARN) continue;  // the writer refuses it: the reader never sees it
    if (kind == 0) archive_write_data(a, data.data(), data.size());
  }
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
  return bytes;
}

void check_unpacked(const fs::path& root) {
  zk::fuzz::open_up(root);                                  // a directory may have been given mode 0
  std::map<ino_t, std::pair<nlink_t, nlink_t>> hard_links;  // inode -> names seen, link count
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) fail("cannot stat " + p.string());
    if (S_ISLNK(st.st_mode)) {
      // A link may loop (its target did not exist when it was checked): it
      // leads nowhere, and the bundle check refuses it later.
      char real[PATH_MAX];
      const bool system_resolves = ::realpath(p.c_str(), real) != nullptr;
      auto resolved = zk::resolve_links(p);
      if (resolved ? !zk::is_within(*resolved, root) : system_resolves) fail("a link leads outside: " + p.string());
      if (system_resolves && !zk::is_within(real, root))
        fail("the system resolves a link outside: " + p.string() + " -> " + real);
    } else if (S_ISREG(st.st_mode)) {
      if (st.st_mode & 07000) fail("set-id or sticky bits on " + p.string());
      auto& [seen, count] = hard_links[st.st_ino];
      ++seen;
      count = st.st_nlink;
    } else if (!S_ISDIR(st.st_mode)) {
      fail("neither file, directory nor link: " + p.string());
    }
  }
  for (const auto& [inode, counts] : hard_links)
    if (counts.first != counts.second) fail("a file in the bundle has a name outside it");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  scratch = zk::fuzz::confine_to_scratch(*argc, *argv);
  zk::fuzz::empty_directory(scratch);
  make_zones();
  target = scratch / "z1/z2/target";
  archive_file = scratch / "update.tar.gz";
  zk::fuzz::silence_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const uint8_t form = in.byte();
  const bool raw = form & 1, gzip = !(form & 2);
  std::vector<char> bytes;
  if (raw) {
    std::string_view rest = in.rest();
    bytes.assign(rest.begin(), rest.end());
  } else {
    bytes = build_archive(in, gzip);
  }
  std::ofstream(archive_file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));

  zk::Result<void> status = zk::unpack_tar_gz(archive_file, target);

  check_zones();
  if (status) {
    check_unpacked(target);
  } else if (status.error().message.empty()) {
    fail("an error without a text");
  }
  if (!raw && !gzip && !fs::is_empty(target)) fail("an archive that is not gzip-compressed was unpacked");
  zk::fuzz::empty_directory(target);
  return 0;
}
