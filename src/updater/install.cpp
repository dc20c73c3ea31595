/*
 * Checks an unpacked update bundle and puts it in the place of the installed one by renaming
 * directories. The caller verifies the unpack directory first and then replaces the bundle, with
 * both paths on one volume, which same_volume can tell it beforehand. Failures that stop the
 * update come back as a Status naming the path; failures in tidying up or moving back are only
 * logged.
 */
#include "updater/install.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>

#include "engine/log.h"
#include "updater/unpack.h"

namespace zk {

namespace fs = std::filesystem;

namespace {

Status system_error(const fs::path& path, const std::error_code& ec) {
  return Status::error(fmt::format("{}: {}", path.string(), ec.message()));
}

Status links_stay_inside(const fs::path& bundle) {
  std::error_code ec;
  // Link targets are compared in resolved form, so the root must be resolved too: under a
  // temporary directory that is itself a link, good links would otherwise seem to lead outside.
  const fs::path root = fs::canonical(bundle, ec);
  if (ec) return system_error(bundle, ec);
  // The directory iterator does not follow links, so each one is seen once, as a link.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    auto resolved = resolve_links(it->path());
    // A link that cannot be resolved is refused just like one that leads out.
    if (!resolved || !is_within(*resolved, root))
      return Status::error(fmt::format("symbolic link {} points outside the bundle", it->path().string()));
  }
  // A failed step ends the loop just as reaching the end does; without this check a half-walked
  // tree would pass.
  if (ec) return system_error(bundle, ec);
  return Status::ok();
}

}  // namespace

Status verify_unpacked_bundle(const fs::path& unpack_root, const std::string& bundle_name) {
  std::error_code ec;
  size_t entries = 0;
  bool bundle_found = false;
  for (fs::directory_iterator it(unpack_root, ec), end; !ec && it != end; it.increment(ec)) {
    ++entries;
    // is_directory follows links, so a link to a directory has to be ruled out separately.
    if (it->path().filename() == bundle_name && it->is_directory(ec) && !it->is_symlink(ec)) bundle_found = true;
  }
  if (ec) return system_error(unpack_root, ec);
  if (!bundle_found || entries != 1)
    return Status::error(fmt::format("the update archive does not hold exactly one {} directory", bundle_name));
  return links_stay_inside(unpack_root / bundle_name);
}

Status replace_bundle(const fs::path& new_bundle, const fs::path& installed, const std::string& tag) {
  std::error_code ec;
  // Parked in the same directory, so that this move is a plain rename too: Zarnok.app with tag
  // ab12 becomes .Zarnok.app.old-ab12.
  const fs::path aside = installed.parent_path() / fmt::format(".{}.old-{}", installed.filename().string(), tag);
  struct stat st {};
  // lstat looks at the entry itself, so even a dangling link counts as an old bundle and is moved
  // out of the way.
  const bool had_old = ::lstat(installed.c_str(), &st) == 0;
  if (had_old) {
    fs::rename(installed, aside, ec);
    if (ec) return system_error(installed, ec);
  }
  fs::rename(new_bundle, installed, ec);
  if (ec) {
    Status failure = system_error(installed, ec);
    if (had_old) {
      std::error_code restore_ec;
      fs::rename(aside, installed, restore_ec);
      if (restore_ec) log::error("updater: could not move {} back: {}", aside.string(), restore_ec.message());
    }
    return failure;
  }
  if (had_old) {
    // The new bundle is in place; a leftover old copy is untidy, not broken.
    fs::remove_all(aside, ec);
    if (ec) log::warn("updater: could not delete the old bundle {}: {}", aside.string(), ec.message());
  }
  return Status::ok();
}

bool same_volume(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

}  // namespace zk
