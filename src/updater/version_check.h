// The version check: the text of the latest release, or nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "updater/settings.h"

namespace zk {

// GETs the version URL. Nothing when the request fails, when the final status
// is not 2xx (an error page is no version), or when the body is not UTF-8 text.
std::optional<std::string> fetch_latest_version(const UpdaterSettings& settings);

// Drops white space in the Unicode sense from both ends of UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace zk
