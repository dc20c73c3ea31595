// The archive path rules on any entry name and link target.
//
//   relative_entry_path  the result is relative, has only real steps (no "",
//                        ".", ".."), and is exactly the name's real steps when
//                        the name has no ".." step; lies within any root
//                        and not within a sibling whose name it starts with
//   resolve_links        agrees with the system (realpath) wherever the whole
//                        path exists, through links the unpacking rule accepted
//
// The input is NUL-separated: an entry name, then pairs of link name and link
// target (made in a scratch bundle when the unpacking rule accepts them), then
// a path to resolve inside the bundle.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/sandbox/landlock.h"
#include "update_thread/detail/unpack.h"

namespace {

namespace fs = std::filesystem;

fs::path bundle;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_archive_paths: %s\n", what.c_str());
  std::abort();
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t i = 0;
  for (;;) {
    size_t j = s.find(sep, i);
    parts.emplace_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) return parts;
    i = j + 1;
  }
}

void check_entry_path(const std::string& name) {
  auto rel = zk::relative_entry_path(name);
  std::vector<std::string> steps;
  bool dotdot = false;
  for (const std::string& step : split(name, '/')) {
    if (step == "..") dotdot = true;
    if (!step.empty() && step != ".") steps.push_back(step);
  }
  if (dotdot || steps.empty()) {
    if (rel) fail("accepted " + name);
    return;
  }
  if (!rel) fail("refused " + name);
  std::vector<std::string> got;
  for (const auto& step : *rel) got.push_back(step.string());
  if (rel->is_absolute() || got != steps) fail("wrong relative path for " + name + ": " + rel->string());
  if (!zk::is_within(bundle / *rel, bundle) || zk::is_within(bundle.parent_path() / "Zarnok.ap" / *rel, bundle))
    fail("is_within is wrong for " + rel->string());
}

// The unpacking rule for a symbolic link entry, as unpack_tar_gz applies it.
bool link_accepted(const fs::path& dest, const std::string& target) {
  auto within = [](const fs::path& p) {
    auto r = zk::resolve_links(p);
    return r && zk::is_within(*r, bundle);
  };
  return within(dest.parent_path()) && !fs::path(target).is_absolute() && within(dest.parent_path() / target);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const fs::path scratch = zk::fuzz::confine_to_scratch(*argc, *argv);
  zk::fuzz::empty_directory(scratch);
  bundle = scratch / "unpacked/Zarnok.app";
  fs::create_directories(bundle);
  zk::fuzz::silence_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = split(std::string_view(reinterpret_cast<const char*>(data), size), '\0');
  check_entry_path(parts.front());

  for (size_t i = 1; i + 2 < parts.size() && i < 9; i += 2) {  // at most four links
    auto rel = zk::relative_entry_path(parts[i]);
    if (!rel || parts[i + 1].empty()) continue;
    const fs::path dest = bundle / *rel;
    if (!link_accepted(dest, parts[i + 1])) continue;
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    fs::create_symlink(parts[i + 1], dest, ec);
  }

  auto rel = zk::relative_entry_path(parts.back());
  if (parts.size() > 1 && rel) {
    const fs::path query = bundle / *rel;
    auto resolved = zk::resolve_links(query);
    char real[PATH_MAX];
    if (resolved && ::realpath(query.c_str(), real) && fs::path(real) != *resolved)
      fail("resolve_links " + query.string() + " gives " + resolved->string() + ", the system " + real);
  }
  zk::fuzz::empty_directory(bundle);
  return 0;
}
