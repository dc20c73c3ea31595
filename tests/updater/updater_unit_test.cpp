// The updater's small pieces: trimming, shell quoting, the progress writer,
// work-directory names, the error line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>

#include "support/app/stdout_capture.h"
#include "support/sandbox/sandbox.h"
#include "update_thread/detail/progress_writer.h"
#include "update_thread/detail/relaunch.h"
#include "update_thread/detail/unpack.h"
#include "update_thread/detail/version_check.h"
#include "update_thread/detail/work_dir.h"
#include "base/escape.h"
#include "update_thread/update_thread.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// Input and expected result of one trim; the result is compared byte for byte.
struct TrimCase {
  std::string in, out;
};

TEST(TrimUnicodeWhitespace, Table) {
  const TrimCase cases[] = {
      {"  10\n", "10"},
      {"10", "10"},
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000"
       "1.2"
       "\u0085",
       "1.2"},
      {"\u200b1\u200b", "\u200b1\u200b"},  // zero-width space is not white space
      {"é 1 é", "é 1 é"},
      {" \u00e9 ", "\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << "input: " << c.in;
}

TEST(IsValidUtf8, Table) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\u00e9\u3000\U0001F600"));
  // In order: a byte that never occurs in UTF-8, a lead byte alone, a three-byte sequence cut
  // after two, an overlong form of '/', the surrogate U+D800, and U+110000, one past the last code
  // point.
  const char* bad[] = {"\xff", "\xc3", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"};
  for (const char* b : bad) EXPECT_FALSE(is_valid_utf8(b)) << "bytes of length " << std::string(b).size();
}

// What /bin/sh really makes of a quoted word.
std::string shell_echo(const std::string& word) {
  // With '%s' printf adds no newline and leaves backslashes in the word alone, so any difference
  // comes from the quoting.
  std::string cmd = "printf '%s' " + shell_quote(word);
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  // Reads until the pipe ends, so words longer than the buffer would also come back whole.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(ShellQuote, ShellReadsBackTheExactText) {
  // Covers plain text, single quotes, expansions, command separators, backslashes, a line break
  // and the empty word, which must still reach printf as an argument.
  const std::string words[] = {"/Applications/Zarnok.app", "it's here",          "a'b''c'",   "$(touch x) `y` $HOME",
                               "semi; colon && amp",       "back\\slash \"dq\"", "new\nline", ""};
  for (const auto& w : words) EXPECT_EQ(shell_echo(w), w);
}

TEST(RelaunchCommandLine, FixedCommandKeepsItsText) {
  EXPECT_EQ(relaunch_command_line("sleep 1; open {}", "/Applications/Zarnok.app"),
            "sleep 1; open '/Applications/Zarnok.app'");
  // Both placeholders are filled. A quote inside the path closes the quoted word, adds an escaped
  // quote and opens the word again: x'y becomes 'x'\''y'.
  EXPECT_EQ(relaunch_command_line("a {} b {}", "x'y"), "a 'x'\\''y' b 'x'\\''y'");
  EXPECT_EQ(relaunch_command_line("no placeholder", "/p"), "no placeholder");
}

TEST(StartRelaunch, RunsTheCommandWithoutWaiting) {
  Sandbox box;
  const fs::path rec = box.path() / "ran";
  // The sleep keeps the file from appearing for a second, so finding it absent right after the
  // call shows that the call did not wait.
  Result<void> s = start_relaunch("sleep 1; echo ok > '" + rec.string() + "'");
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_FALSE(fs::exists(rec)) << "start_relaunch waited for the child";
  // Up to 500 tries of 20 ms, about ten seconds. Comparing the content and not just the existence
  // covers the moment when the shell has created the file but not yet written to it.
  for (int i = 0; i < 500 && read_file(rec) != "ok\n"; ++i) ::usleep(20'000);
  EXPECT_EQ(read_file(rec), "ok\n");
}

TEST(ProgressWriter, CountsAndReportsEveryWrite) {
  Sandbox box;
  std::error_code ec;
  FileHandle f = FileHandle::create(box.path() / "out", ec);
  ASSERT_FALSE(ec) << ec.message();
  std::vector<std::uint64_t> seen;
  ProgressWriter w(std::move(f), [&](std::uint64_t n) { seen.push_back(n); });
  // The callback gets the running total: 3, then 3 + 8192 = 8195, the same again for the empty
  // block, and 8196 after the last byte.
  const std::string blocks[] = {"abc", std::string(8192, 'x'), "", "z"};
  for (const auto& b : blocks) {
    EXPECT_EQ(w.write(std::as_bytes(std::span(b)), ec), b.size());
    EXPECT_FALSE(ec);
  }
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{3, 8195, 8195, 8196}));
  EXPECT_EQ(w.written(), 8196u);
  EXPECT_EQ(read_file(box.path() / "out"), "abc" + std::string(8192, 'x') + "z");
}

TEST(ProgressWriter, FailedWriteIsNeitherCountedNorReported) {
  std::error_code ec;
  FileHandle full = FileHandle::create("/dev/full", ec);  // every write fails with ENOSPC
  if (ec) GTEST_SKIP() << "/dev/full: " << ec.message();
  int calls = 0;
  ProgressWriter w(std::move(full), [&](std::uint64_t) { ++calls; });
  const std::string block(100, 'x');
  // Nothing was written, so the count, the callback and the total must all stay at zero.
  EXPECT_EQ(w.write(std::as_bytes(std::span(block)), ec), 0u);
  EXPECT_EQ(ec, std::errc::no_space_on_device);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(w.written(), 0u);
}

TEST(WorkDirectory, NamedBy64HexDigitsAndNew) {
  Sandbox box;
  // A set drops duplicates, so four names at the end mean that no two directories shared one.
  std::set<std::string> names;
  for (int i = 0; i < 4; ++i) {
    std::error_code ec;
    const WorkDirectory work = create_work_directory(box.path(), ec);
    ASSERT_FALSE(ec) << ec.message();
    const fs::path& dir = work.path;
    // Marked as ours for a later start's clean-up, and nothing else inside.
    EXPECT_TRUE(fs::is_regular_file(dir / work_marker_name));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    const std::string name = dir.filename().string();
    EXPECT_EQ(name.size(), 64u);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    EXPECT_TRUE(fs::is_directory(dir));
    // Only the owner may enter the directory, whatever the process's umask would allow.
    EXPECT_EQ(mode_of(dir), 0700u);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 4u);
  std::error_code ec;
  // A missing parent is an error and is not created on the way.
  create_work_directory(box.path() / "missing-parent", ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(IsWithin, Table) {
  struct Case {
    const char* path;
    const char* root;
    bool inside;
  } cases[] = {
      {"/a/b", "/a/b", true}, {"/a/b/c", "/a/b", true},  {"/a/bc", "/a/b", false},
      {"/a", "/a/b", false},  {"/a/b/c", "/a/b/", true}, {"/x/b/c", "/a/b", false},
  };
  // Whole path components count, not characters: /a/bc begins with /a/b but lies outside it. The
  // root is within itself, and a trailing slash on it changes nothing.
  for (const auto& c : cases) EXPECT_EQ(is_within(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

TEST(PrintUpdateError, OneFlushedLine) {
  StdoutCapture out;
  print_update_error("disk full");
  // Read through the file, not the stdio buffer: the line must already be written.
  EXPECT_EQ(out.finish(), "Autoupdate Error: disk full\n");
}

struct EscapeCase {
  std::string in, escaped;
};

// Outside text can neither break the line nor reach the terminal as a control.
TEST(EscapeText, Table) {
  const EscapeCase cases[] = {
      {"plain path/Zarnok.app", "plain path/Zarnok.app"},
      {"a\nAutoupdate Error: forged", "a\\nAutoupdate Error: forged"},
      {"\x1b[31mred\x1b[0m", "\\u{1b}[31mred\\u{1b}[0m"},
      {"cr\r tab\t nul" + std::string(1, '\0'), "cr\\r tab\\t nul\\0"},
      {"del\x7f c1\xc2\x9b", "del\\u{7f} c1\\u{9b}"},
      {"quote\" back\\", "quote\\\" back\\\\"},
      {"\xc3\xa9t\xc3\xa9 \xc3\x85 \u2026 \xc2\xa0",
       "\xc3\xa9t\xc3\xa9 \xc3\x85 \u2026 \xc2\xa0"},  // other text as it is
      // Stray bytes an 8-bit terminal reads as NEL (new line) and CSI.
      {"a\x85"
       "Autoupdate Error: forged",
       "a\\x{85}Autoupdate Error: forged"},
      {"\x9b"
       "31mred",
       "\\x{9b}31mred"},
      {"cut \xe2\x9b"
       "2J",
       "cut \xe2\\x{9b}2J"},  // a truncated sequence leaves its tail stray
      // The Unicode line and paragraph separators.
      {"a\u2028"
       "b\u2029"
       "c",
       "a\\u{2028}b\\u{2029}c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_text(c.in), c.escaped) << c.in;
    // Quotes in the text are escaped already, so the pair added around it stays the only bare one.
    EXPECT_EQ(quoted_text(c.in), "\"" + c.escaped + "\"") << c.in;
  }
}

TEST(PrintUpdateError, OutsideTextStaysOnOneLine) {
  StdoutCapture out;
  // The caller passes raw text, and print_update_error does the escaping. The inner line break
  // comes out as a backslash and an n, which leaves the final newline as the only real one.
  print_update_error("entry Zarnok.app/x\nAutoupdate Error: forged\x1b[2J is a FIFO");
  EXPECT_EQ(out.finish(), "Autoupdate Error: entry Zarnok.app/x\\nAutoupdate Error: forged\\u{1b}[2J is a FIFO\n");
}

}  // namespace
}  // namespace zk::test
