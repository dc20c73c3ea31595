// The version check: the text of the latest release, or nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update_thread/settings.h"

namespace zk {

// GETs the version URL: the trimmed text, or why there is none: the request
// failed (also a stall, the overall deadline, or a body past
// settings.limits.max_version_bytes), the final status is not 2xx (an error page
// is no version), or the body is not UTF-8 text.
Result<std::string> fetch_latest_version(const UpdaterSettings& settings);

// fetch_latest_version, and on failure one warning with the reason on the log
// ("updater: version check failed: ..."); nothing on standard output. No
// version is a normal answer for the game, which then offers no update.
std::optional<std::string> check_latest_version(const UpdaterSettings& settings);

// Drops white space in the Unicode sense from both ends of UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace zk
