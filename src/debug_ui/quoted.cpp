#include "debug_ui/quoted.h"

#include "updater/escape.h"

namespace zk {

std::string debug_quoted(std::string_view text) { return quoted_text(text); }

}  // namespace zk
