/*
 * Forwards text to quoted_text, so both functions give identical results.
 */
#include "debug_ui/quoted.h"

#include "update_thread/escape.h"

namespace zk {

std::string debug_quoted(std::string_view text) { return quoted_text(text); }

}  // namespace zk
