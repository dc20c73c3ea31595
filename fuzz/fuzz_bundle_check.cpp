// The check of an unpacked bundle on any tree of directories, files and links.
// Invariant: when it passes, the unpack directory holds exactly the real
// directory Zarnok.app, and every link inside the bundle leads inside it, as
// the system itself resolves it (and as the updater's own resolution does for
// links that dangle). A failure always has a text.
//
// The input is a list of [kind][name: len, bytes][link target: len, bytes];
// kind % 3: 0 directory, 1 file, 2 symbolic link. Names are taken relative to
// the unpack directory, as the unpacker takes entry names.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "input_reader.h"
#include "support/sandbox/landlock.h"
#include "update_thread/detail/install.h"
#include "update_thread/detail/unpack.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch, unpacked;
const std::string bundle_name = "Zarnok.app";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_bundle_check: %s\n", what.c_str());
  std::abort();
}

void make_tree(zk::fuzz::InputReader& in) {
  while (!in.empty()) {
    const uint8_t kind = in.byte() % 3;
    const std::string name(in.sized()), target(in.sized());
    auto rel = zk::relative_entry_path(name);
    if (!rel) continue;
    const fs::path p = unpacked / *rel;
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);  // may go through links; the sandbox bounds it
    if (kind == 0) fs::create_directory(p, ec);
    if (kind == 1) std::ofstream(p) << "x";
    if (kind == 2 && !target.empty()) fs::create_symlink(target, p, ec);
  }
}

void check_passed() {
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(unpacked)) {
    ++entries;
    if (e.path().filename() != bundle_name || e.is_symlink() || !e.is_directory())
      fail("passed with " + e.path().string() + " in the unpack directory");
  }
  if (entries != 1) fail("passed without the bundle");
  const fs::path root = fs::canonical(unpacked / bundle_name);
  zk::fuzz::open_up(root);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_symlink()) continue;
    char real[PATH_MAX];
    if (::realpath(e.path().c_str(), real) && !zk::is_within(real, root))
      fail("passed with " + e.path().string() + " resolving to " + real);
    auto resolved = zk::resolve_links(e.path());
    if (!resolved || !zk::is_within(*resolved, root)) fail("passed with a dangling link out: " + e.path().string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  scratch = zk::fuzz::confine_to_scratch(*argc, *argv);
  unpacked = scratch / "z1/unpacked";
  zk::fuzz::silence_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zk::fuzz::empty_directory(scratch);
  fs::create_directories(unpacked);
  zk::fuzz::InputReader in(data, size);
  make_tree(in);
  zk::Result<void> status = zk::verify_unpacked_bundle(unpacked, bundle_name);
  if (status) check_passed();
  else if (status.error().message.empty()) fail("an error without a text");
  return 0;
}
