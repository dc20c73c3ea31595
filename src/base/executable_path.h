// Where the running program lives, so that an installed copy finds what it
// shipped with (assets, the launcher beside it) whatever the working directory.
//
//   executable_path()          /opt/games/zarnok/bin/zarnok (links resolved)
//   installed_data_dir(exe)    /opt/games/zarnok/share/zarnok when that exists
#pragma once

#include <filesystem>
#include <optional>

namespace zk {

// The running executable's absolute path with links resolved (/proc/self/exe on
// Linux, _NSGetExecutablePath on macOS); nullopt when the system cannot say.
std::optional<std::filesystem::path> executable_path();

// `<prefix>/share/zarnok` for an executable installed as `<prefix>/bin/<name>`
// (or `<prefix>/games/<name>`, as the .deb installs it), when that directory
// exists; nullopt for a program run from a build tree.
std::optional<std::filesystem::path> installed_data_dir(const std::filesystem::path& executable);

}  // namespace zk
