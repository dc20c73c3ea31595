/*
 * Builds a shell command by putting a quoted path into a template, then runs it in a child shell;
 * success means only that the shell was spawned, since its exit status is collected and dropped.
 */
#include "update_thread/detail/relaunch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace zk {

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Closes the quote, adds an escaped quote and opens a new one: a'b becomes 'a'\''b'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

std::string relaunch_command_line(std::string_view command_template, std::string_view bundle_path) {
  const std::string quoted = shell_quote(bundle_path);
  std::string out;
  size_t i = 0;
  // The search resumes in the template after each "{}", so braces inside the path itself are not
  // expanded.
  for (size_t at; (at = command_template.find("{}", i)) != std::string_view::npos; i = at + 2) {
    out.append(command_template.substr(i, at - i));
    out.append(quoted);
  }
  out.append(command_template.substr(i));
  return out;
}

Result<void> start_relaunch(const std::string& command_line) {
  std::string sh = "/bin/sh", dash_c = "-c", command = command_line;
  char* argv[] = {sh.data(), dash_c.data(), command.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so errno is not consulted here.
  int err = ::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
  if (err != 0) return Error{"/bin/sh: " + std::error_code(err, std::system_category()).message()};
  // Nobody waits for the relaunch; this only keeps the finished child from lingering as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace zk
