// The update's private work directory, named from strong random bytes so that
// no other process can guess or pre-create it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

namespace zk {

// `bytes` strong random bytes as lowercase hexadecimal (two digits a byte);
// empty if the system's generator failed.
std::string random_hex_name(std::size_t bytes);

// Creates `parent` / <64 hex digits> as one new directory, readable by its owner
// only; `parent` must exist. An empty `parent` means the system temporary directory.
std::filesystem::path create_work_directory(const std::filesystem::path& parent, std::error_code& ec);

}  // namespace zk
