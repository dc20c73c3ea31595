// Starting the freshly installed bundle: "/bin/sh" "-c" <command>, not waited for.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zk {

// Quotes `text` as one shell word: '...' with each ' written as '\''.
std::string shell_quote(std::string_view text);

// `command_template` with every "{}" replaced by the quoted `bundle_path`, so a
// path holding quotes, spaces or $ stays one argument and runs nothing.
std::string relaunch_command_line(std::string_view command_template, std::string_view bundle_path);

// Starts /bin/sh -c `command_line` as a child process and does not wait for it.
Result<void> start_relaunch(const std::string& command_line);

}  // namespace zk
