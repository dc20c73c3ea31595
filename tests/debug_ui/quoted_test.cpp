/*
 * Checks quoted_text against a table of plain, escaped and non-ASCII strings, then the window's
 * two defaults, the current version and the server address.
 */
#include "debug_ui/connection_window.h"
#include "base/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace zk {
namespace {

struct QuotedCase {
  // A std::string and not a char pointer, so the case with an embedded NUL keeps the text after
  // it.
  std::string text;
  std::string expected;
};

class Quoted : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(Quoted, EscapesQuotesBackslashesAndControls) { EXPECT_EQ(quoted_text(GetParam().text), GetParam().expected); }

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Texts, Quoted,
    ::testing::Values(QuotedCase{"9", R"("9")"}, QuotedCase{"", R"("")"}, QuotedCase{"?", R"("?")"},
                      QuotedCase{"a\"b", R"("a\"b")"}, QuotedCase{"back\\slash", R"("back\\slash")"},
                      QuotedCase{"'single'", R"("'single'")"}, QuotedCase{"1\n2\r3\t", R"("1\n2\r3\t")"},
                      QuotedCase{"nul\0end"s, R"("nul\0end")"}, QuotedCase{"\x1b[2J", R"("\u{1b}[2J")"},
                      QuotedCase{"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
                      // C1 controls are escaped; other non-ASCII text passes through.
                      QuotedCase{"\xc2\x85", R"("\u{85}")"}, QuotedCase{"\xc2\xa0v\xc3\xa9", "\"\xc2\xa0v\xc3\xa9\""},
                      QuotedCase{"\xc2", "\"\xc2\""}));

TEST(CurrentGameVersion, IsNineAndShownQuoted) {
  EXPECT_STREQ(current_game_version, "9");
  EXPECT_EQ(quoted_text(current_game_version), "\"9\"");
}

TEST(NetworkDebugUiState, StartsAtTheLocalDefaultServer) {
  EXPECT_EQ(NetworkDebugUiState{}.address, "127.0.0.1:33333");
}

}  // namespace
}  // namespace zk
