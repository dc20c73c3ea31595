// Unpacking the update archive (gzip-compressed tar) into a directory.
//
// Rules: only the read and execute bits of each entry and its owner's write
// bit are applied (no group or other write, no setuid, setgid or sticky);
// modification times come from the archive; existing files are overwritten;
// a leading root is dropped from entry paths; entries with a ".." step are
// skipped. Nothing is ever written outside the target: a symbolic or hard link
// that reaches outside, or an entry that would be written through one, is an error.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update_thread/limits.h"

namespace zk {

// Unpacks `archive` into the existing directory `target`. Only directories,
// regular files and links are accepted; past any of `limits` (entries, path
// length, declared unpacked size) unpacking stops with an error. Every write
// failure is an error naming the entry and the system's reason. `after_entry`
// runs after each unpacked entry (a test seam).
Result<void> unpack_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& target,
                           const UpdateLimits& limits = {}, const std::function<void()>& after_entry = {});

// An entry path made relative: leading "/" and "." steps dropped. nullopt when
// it holds a ".." step or names the root itself (the entry is skipped).
std::optional<std::filesystem::path> relative_entry_path(std::string_view raw);

// True when `path` is `root` or lies below it (both already canonical).
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

// Resolves the absolute `path` as the system would, following every symbolic
// link on the way, dangling ones included; components that do not exist are
// taken as written. nullopt on a link loop.
std::optional<std::filesystem::path> resolve_links(const std::filesystem::path& path);

}  // namespace zk
