// Putting an unpacked bundle in place without ever leaving the machine without
// a usable one: the old bundle is moved aside, the new one moved in, and the
// old one deleted only once the new one is there (or moved back if that failed).
#pragma once

#include <filesystem>
#include <string>

#include "updater/status.h"

namespace zk {

// Checks that `unpack_root` holds exactly one entry, the real directory
// `bundle_name`, and that every symbolic link inside it resolves inside it.
Status verify_unpacked_bundle(const std::filesystem::path& unpack_root, const std::string& bundle_name);

// Replaces `installed` with `new_bundle` (same volume: both are renamed).
// `tag` makes the name the old bundle is parked under unique.
Status replace_bundle(const std::filesystem::path& new_bundle, const std::filesystem::path& installed,
                      const std::string& tag);

// True when both paths exist on the same file system, so a rename can move one beside the other.
bool same_volume(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zk
