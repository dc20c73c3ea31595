#include "support/process/process.h"

#include "support/sandbox/sandbox.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <utility>

namespace zk::e2e {

using test::read_file;

namespace {

std::filesystem::path capture_path(const char* what) {
  static std::atomic<int> counter{0};
  return std::filesystem::temp_directory_path() /
         ("zk-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "." + what);
}

ExitStatus decode(int status) {
  if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
  return {false, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// `value` after the inherited `name`, colon-separated (the sanitizers' option syntax).
std::string appended(const char* name, const std::string& value, const char* sep = ":") {
  const char* own = std::getenv(name);
  return own && *own ? std::string(own) + sep + value : value;
}

}  // namespace

std::map<std::string, std::string> windowed_env(const std::string& display) {
  std::map<std::string, std::string> env{{"DISPLAY", display}};
#ifdef ZARNOK_LSAN_SUPPRESSIONS
  env["LSAN_OPTIONS"] = appended("LSAN_OPTIONS", "suppressions=" ZARNOK_LSAN_SUPPRESSIONS);
#endif
#if defined(__SANITIZE_THREAD__) && defined(ZARNOK_TSAN_SUPPRESSIONS)
  // Only the GL driver's own calls (see the file).
  env["TSAN_OPTIONS"] = appended("TSAN_OPTIONS", "suppressions=" ZARNOK_TSAN_SUPPRESSIONS);
#endif
#if defined(__SANITIZE_ADDRESS__) && defined(ZARNOK_GL_DRIVER)
  // The GL driver is unloaded before the leak check, and the blocks only it
  // points at would then be reported from an unknown module (see the
  // suppression file). Preloaded, it stays to the end. The runtime's link-order
  // check would refuse a preload ahead of it; the driver defines no allocator,
  // so allocations still go through the sanitizer.
  env["LD_PRELOAD"] = appended("LD_PRELOAD", ZARNOK_GL_DRIVER, " ");
  env["ASAN_OPTIONS"] = appended("ASAN_OPTIONS", "verify_asan_link_order=0");
#endif
  return env;
}

Process Process::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  Process p;
  p.out_ = capture_path("out");
  p.err_ = capture_path("err");
  // Everything the child needs is prepared before fork: only async-signal-safe calls after.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    if (!env.count(key)) env_strings.push_back(kv);
  }
  for (const auto& [k, v] : env)
    if (!v.empty()) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  int out_fd = ::open(p.out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err_fd = ::open(p.err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out_fd < 0 || err_fd < 0) return p;

  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  ::close(out_fd);
  ::close(err_fd);
  if (pid > 0) {
    setpgid(pid, pid);  // also from the parent, so the group exists before we signal it
    p.pid_ = pid;
  }
  return p;
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {
  other.out_.clear();
  other.err_.clear();
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    other.out_.clear();
    other.err_.clear();
  }
  return *this;
}

Process::~Process() {
  stop();
  std::error_code ec;
  if (!out_.empty()) std::filesystem::remove(out_, ec);
  if (!err_.empty()) std::filesystem::remove(err_, ec);
}

bool Process::running() {
  if (pid_ <= 0 || status_) return false;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) status_ = decode(st);
  return !status_;
}

std::optional<ExitStatus> Process::wait(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

bool Process::wait_for_output(const std::string& text, std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (stdout_text().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string Process::stdout_text() const { return out_.empty() ? "" : read_file(out_); }
std::string Process::stderr_text() const { return err_.empty() ? "" : read_file(err_); }

void Process::stop(std::chrono::milliseconds grace) {
  if (!running()) return;
  // Only our child's own group: setpgid made its id the group id.
  ::kill(-pid_, SIGTERM);
  if (wait(grace)) return;
  ::kill(-pid_, SIGKILL);
  int st = 0;
  if (waitpid(pid_, &st, 0) == pid_) status_ = decode(st);
}

double Process::cpu_seconds() const {
  if (pid_ <= 0) return 0.0;
  std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
  // Fields after the parenthesised command name (which may hold spaces).
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0.0;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace zk::e2e
