#include "support/net/netns_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace zk::test {
namespace {

// Our namespaces are "zknet-<pid>-<n>-a/b": the pid tells whether the owner lives.
constexpr std::string_view name_prefix = "zknet-";

}  // namespace

std::optional<std::string> find_ip_command() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return std::nullopt;
}

// Removes namespaces left by a test process that was killed before its
// destructors ran, with the servers and clients it had started inside them.
void remove_orphan_namespaces(const std::string& ip) {
  std::istringstream list(run_command({ip, "netns", "list"}).output);
  for (std::string line; std::getline(list, line);) {
    std::string name = line.substr(0, line.find(' '));
    if (name.rfind(name_prefix, 0) != 0) continue;
    pid_t owner = pid_t(std::atol(name.c_str() + name_prefix.size()));
    if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    std::istringstream pids(run_command({ip, "netns", "pids", name}).output);
    for (pid_t pid; pids >> pid;) ::kill(pid, SIGKILL);
    run_command({ip, "netns", "delete", name});
  }
}

CommandResult run_command(const std::vector<std::string>& argv) {
  CommandResult result;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    result.output = "cannot run " + argv[0];
    return result;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buf[1024];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) != 1) {
      ::kill(pid, SIGKILL);  // hung: ours to stop
      break;
    }
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    result.output.append(buf, size_t(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::optional<NetnsPair> NetnsPair::make(Family family, std::string& why_not) {
  if (::geteuid() != 0) {
    why_not = "network namespaces need root; running as uid " + std::to_string(::geteuid());
    return std::nullopt;
  }
  auto ip = find_ip_command();
  if (!ip) {
    why_not = "no `ip` command (iproute2) in /usr/sbin, /sbin, /usr/bin or /bin";
    return std::nullopt;
  }
  remove_orphan_namespaces(*ip);

  static int made = 0;
  NetnsPair pair;
  pair.ip_ = *ip;
  const std::string stem = std::string(name_prefix) + std::to_string(::getpid()) + "-" + std::to_string(made++);
  pair.name_a_ = stem + "-a";
  pair.name_b_ = stem + "-b";
  const bool v6 = family == Family::v6;
  pair.address_a_ = v6 ? "2001:db8::1" : "192.0.2.1";
  pair.address_b_ = v6 ? "2001:db8::2" : "192.0.2.2";
  const std::string prefix = v6 ? "/64" : "/24";
  auto addr_add = [&](const std::string& ns, const std::string& dev, const std::string& address) {
    std::vector<std::string> argv{*ip, "-n", ns, "addr", "add", address + prefix, "dev", dev};
    if (v6) argv.push_back("nodad");  // usable at once, no duplicate address detection wait
    return argv;
  };

  const std::vector<std::vector<std::string>> steps = {
      {*ip, "netns", "add", pair.name_a_},
      {*ip, "netns", "add", pair.name_b_},
      // Both ends are made inside the namespaces: nothing appears on the host.
      {*ip, "link", "add", "zk0", "netns", pair.name_a_, "type", "veth", "peer", "name", "zk1", "netns", pair.name_b_},
      {*ip, "-n", pair.name_a_, "link", "set", "lo", "up"},
      {*ip, "-n", pair.name_b_, "link", "set", "lo", "up"},
      addr_add(pair.name_a_, "zk0", pair.address_a_),
      addr_add(pair.name_b_, "zk1", pair.address_b_),
      {*ip, "-n", pair.name_a_, "link", "set", "zk0", "up"},
      {*ip, "-n", pair.name_b_, "link", "set", "zk1", "up"},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    CommandResult r = run_command(steps[i]);
    if (r.status != 0) {
      std::string command;
      for (size_t k = 1; k < steps[i].size(); ++k) command += (k > 1 ? " " : "") + steps[i][k];
      why_not = "`ip " + command + "` failed: " + r.output;
      return std::nullopt;  // `pair` goes out of scope and removes what was made
    }
    pair.owns_ = true;  // from the first namespace on, the destructor removes both
  }
  return std::optional<NetnsPair>(std::move(pair));
}

NetnsPair::NetnsPair(NetnsPair&& other) noexcept
    : ip_(std::move(other.ip_)),
      name_a_(std::move(other.name_a_)),
      name_b_(std::move(other.name_b_)),
      address_a_(std::move(other.address_a_)),
      address_b_(std::move(other.address_b_)),
      owns_(other.owns_) {
  other.owns_ = false;
}

NetnsPair::~NetnsPair() { remove(); }

void NetnsPair::remove() {
  if (!owns_) return;
  owns_ = false;
  // Deleting a namespace also deletes the veth end inside it, and with it the pair.
  // A namespace still held by a process of ours lingers until that process ends.
  run_command({ip_, "netns", "delete", name_a_});
  run_command({ip_, "netns", "delete", name_b_});
}

std::vector<std::string> NetnsPair::in(const std::string& ns, const std::vector<std::string>& argv) const {
  std::vector<std::string> out{ip_, "netns", "exec", ns};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

}  // namespace zk::test
