/*
 * Confines a fuzzing process with Landlock so that it can change files only in its scratch
 * directory and where libFuzzer writes. confine_to_scratch finds the kernel's Landlock version,
 * picks the rights to restrict, allows them again beneath the chosen directories and then applies
 * the rules to itself. A failed step ends in refuse, which aborts. empty_directory clears the
 * scratch directory between uses, calling open_up first to get past restrictive modes.
 */
#include "support/sandbox/landlock.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <spdlog/spdlog.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace zk::fuzz {

namespace fs = std::filesystem;

namespace {

// Prints errno, so it belongs directly after the call that failed.
[[noreturn]] void refuse(const std::string& why) {
  std::fprintf(stderr, "fuzz sandbox: %s: %s; not running unconfined\n", why.c_str(), std::strerror(errno));
  std::abort();
}

// Every right that creates, changes or removes something; reading stays free.
uint64_t write_rights(long abi) {
  uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                    LANDLOCK_ACCESS_FS_MAKE_SYM;
#ifdef LANDLOCK_ACCESS_FS_REFER
  // A kernel rejects a rule set that names rights it does not know, so newer rights depend on the
  // version it reports; the #ifdef covers older headers. With version 1 neither this right nor the
  // next is added.
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;  // hard links and renames across directories
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
  if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
  (void)abi;
  return rights;
}

void allow_beneath(int ruleset, const fs::path& dir, uint64_t rights) {
  // O_PATH is enough, as the descriptor only identifies the directory for the rule.
  int fd = ::open(dir.c_str(), O_PATH | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) refuse("cannot open " + dir.string());
  landlock_path_beneath_attr rule{};
  // Must be a subset of the rights the rule set handles; callers pass the same mask for both.
  rule.allowed_access = rights;
  rule.parent_fd = fd;
  if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0)
    refuse("cannot allow writes beneath " + dir.string());
  ::close(fd);
}

// Where libFuzzer itself writes: the corpus directories (new inputs go to the
// first) and the directory of -artifact_prefix (crash reproducers).
std::vector<fs::path> fuzzer_outputs(int argc, char** argv) {
  std::vector<fs::path> dirs;
  std::error_code ec;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    constexpr std::string_view prefix = "-artifact_prefix=";
    if (arg.starts_with(prefix)) {
      fs::path p(std::string(arg.substr(prefix.size())));
      // The prefix may end in part of a file name: "out/crash-" gives "out", "out/" stays as it
      // is, and "crash-" has no parent, so the current directory is used.
      fs::path dir = p.has_filename() ? p.parent_path() : p;
      dirs.push_back(dir.empty() ? fs::current_path() : dir);
    } else if (!arg.starts_with("-") && fs::is_directory(arg, ec)) {
      dirs.emplace_back(arg);
    }
  }
  return dirs;
}

fs::path make_scratch() {
  if (const char* given = std::getenv("ZARNOK_FUZZ_SCRATCH"); given && *given) return given;
  // mkdtemp replaces the X characters in place, so tmpl then holds the real name.
  std::string tmpl = (fs::temp_directory_path() / "zk-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) refuse("cannot make a scratch directory");
  return tmpl;
}

}  // namespace

fs::path confine_to_scratch(int argc, char** argv) {
  // canonical resolves links and throws if the directory does not exist, so a directory given by
  // the environment must already be there.
  const fs::path scratch = fs::canonical(make_scratch());
  // With the version flag this call returns the supported version number and creates no
  // descriptor.
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) refuse("Landlock is not available");
  const uint64_t rights = write_rights(abi);
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = rights;
  const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) refuse("cannot make a Landlock rule set");
  allow_beneath(ruleset, scratch, rights);
  for (const fs::path& dir : fuzzer_outputs(argc, argv)) allow_beneath(ruleset, dir, rights);
  // The kernel demands this of an unprivileged process before it accepts the restriction below.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) refuse("cannot set no_new_privs");
  // Cannot be undone. It binds the calling thread and whatever that starts later, so call this
  // before creating other threads.
  if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) refuse("cannot restrict the process");
  ::close(ruleset);
  return scratch;
}

void open_up(const fs::path& dir) {
  std::error_code ec;
  // Comes before the listing, which would fail on a directory without read permission.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    // symlink_status looks at the link itself, so a link to a directory is not entered and its
    // target keeps its mode.
    if (fs::is_directory(fs::symlink_status(it->path(), kind_ec))) open_up(it->path());
  }
}

void empty_directory(const fs::path& dir) {
  std::error_code ec;
  // Entries may come without read, write or search permission.
  open_up(dir);
  // Paths are collected first, so that nothing is removed while the directory is being iterated.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  for (const fs::path& entry : entries) {
    std::error_code remove_ec;
    fs::remove_all(entry, remove_ec);
    // Leftovers would carry over into the next use of the directory, so a failed removal ends the
    // run.
    if (remove_ec) {
      std::fprintf(stderr, "fuzz sandbox: cannot remove %s: %s\n", entry.c_str(), remove_ec.message().c_str());
      std::abort();
    }
  }
}

void silence_log() {
  zk::log::info("fuzzing");  // creates the logger, which is then switched off
  if (auto l = spdlog::get("zarnok")) l->set_level(spdlog::level::off);
}

}  // namespace zk::fuzz
