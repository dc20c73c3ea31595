// The version check: the text of the latest release, or nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "update_thread/settings.h"

namespace zk {

// GETs the version URL. Nothing when the request fails (also a stall, the
// overall deadline, or a body past settings.limits.max_version_bytes), when the
// final status is not 2xx (an error page is no version), or when the body is
// not UTF-8 text; then *failure says why.
std::optional<std::string> fetch_latest_version(const UpdaterSettings& settings, std::string* failure = nullptr);

// fetch_latest_version, and on failure one warning with the reason on the log
// ("updater: version check failed: ..."); nothing on standard output.
std::optional<std::string> check_latest_version(const UpdaterSettings& settings);

// Drops white space in the Unicode sense from both ends of UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace zk
