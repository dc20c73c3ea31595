// zarnok-relay as a developer runs it: a real process between a client and an
// echo server, stopped by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peers.h"

extern char** environ;

namespace zk::test {
namespace {

using namespace std::chrono_literals;

// The tool with standard output and error on one pipe; every read is bounded,
// and the destructor kills and reaps what it started.
class Tool {
 public:
  explicit Tool(std::vector<std::string> args) {
    args.insert(args.begin(), ZARNOK_RELAY_PATH);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    started_ = std::chrono::steady_clock::now();
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Tool() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // Everything written until the first newline, or until the pipe closes.
  std::optional<std::string> line(std::chrono::milliseconds limit) {
    while (text_.find('\n') == std::string::npos) {
      if (!read_some(limit)) return std::nullopt;
    }
    const auto nl = text_.find('\n');
    std::string first = text_.substr(0, nl);
    text_.erase(0, nl + 1);
    return first;
  }
  // Stops the tool with `signal`; its exit status and the rest of its output.
  std::pair<int, std::string> stop(int signal, std::chrono::milliseconds limit) {
    ::kill(pid_, signal);
    return finish(limit);
  }
  std::pair<int, std::string> finish(std::chrono::milliseconds limit) {
    while (read_some(limit)) {
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid_, &status, 0, &usage) != pid_) return {-1, text_};
    pid_ = -1;
    cpu_ = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    wall_ = std::chrono::steady_clock::now() - started_;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text_};
  }

  // After finish: processor time the tool used, and how long it ran.
  std::chrono::steady_clock::duration cpu() const { return cpu_; }
  std::chrono::steady_clock::duration wall() const { return wall_; }

 private:
  bool read_some(std::chrono::milliseconds limit) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, int(limit.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    text_.append(buffer, size_t(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::duration cpu_{}, wall_{};
  std::string text_;
};

TEST(RelayTool, RelaysUntilSignalledThenPrintsItsCounters) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    auto server = Peer::bind(SocketAddress::loopback_v4(0), true);
    auto client = Peer::bind(SocketAddress::loopback_v4(0), false);
    const std::string server_text = server->address().to_string();
    Tool tool({"--listen", "127.0.0.1:0", "--server", server_text, "--up", "target", "--down", "3ms", "--seed", "5"});
    const auto first = tool.line(5s);
    ASSERT_TRUE(first);
    const std::string prefix = "Relaying ", arrow = " -> ";
    ASSERT_TRUE(first->starts_with(prefix)) << *first;
    const auto split = first->find(arrow);
    ASSERT_NE(split, std::string::npos) << *first;
    const auto listen = SocketAddress::parse(first->substr(prefix.size(), split - prefix.size()));
    ASSERT_TRUE(listen) << *first;
    EXPECT_NE(listen->port(), 0) << "printed the asked-for port, not the bound one";
    EXPECT_EQ(first->substr(split + arrow.size()), server_text);

    // At 5% loss each way a few tries get one through.
    unsigned long sent = 0;
    for (uint32_t i = 0; i < 10 && client->arrivals().empty(); ++i, ++sent) {
      client->send(Probe{i, 0, now_ns(), 0}, *listen);
      client->wait_for(1, 300ms);
    }
    ASSERT_FALSE(client->arrivals().empty());
    std::this_thread::sleep_for(300ms);  // nothing left on the way

    const auto [status, rest] = tool.stop(signal, 5s);
    EXPECT_EQ(status, 0) << rest;
    EXPECT_NE(rest.find("up: 50ms+-10ms,loss=5%,dup=1%,reorder=1%"), std::string::npos) << rest;
    EXPECT_NE(rest.find("clients: 1 now, 1 opened"), std::string::npos) << rest;
    const auto up = rest.find("up: received ");
    ASSERT_NE(up, std::string::npos) << rest;
    const std::string counts = rest.substr(up + 13);
    EXPECT_EQ(std::stoul(counts), sent) << rest;
    const auto forwarded = counts.find("forwarded ");
    ASSERT_NE(forwarded, std::string::npos) << rest;
    EXPECT_EQ(std::stoul(counts.substr(forwarded + 10)), server->arrivals().size()) << rest;
    // Waiting for the next datagram's time sleeps in poll: a relay that spun
    // would have used most of a core for as long as it ran. Half leaves room
    // for starting up, which under the sanitizers alone takes a tenth of a
    // second of this half-second run.
    EXPECT_LT(tool.cpu(), tool.wall() / 2)
        << "used " << std::chrono::duration<double>(tool.cpu()).count() << " s of processor in "
        << std::chrono::duration<double>(tool.wall()).count() << " s";
  }
}

TEST(RelayTool, RefusesBadArgumentsAndSaysWhy) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--listen", "127.0.0.1:0"}, "--listen and --server are both needed"},
      {{"--listen", "127.0.0.1:0", "--server", "nowhere"}, "not an address"},
      {{"--listen", "127.0.0.1:0", "--server", "127.0.0.1:9", "--up", "10ms+-20ms"}, "jitter wider than the delay"},
      {{"--listen", "127.0.0.1:0", "--server", "127.0.0.1:9", "--seed", "x"}, "not a seed"},
      {{"--listen", "127.0.0.1:0", "--server", "127.0.0.1:9", "--seed", "-1"}, "not a seed"},
      {{"--listen", "127.0.0.1:0", "--server", "127.0.0.1:9", "--loss", "5%"}, "unknown option --loss"},
      {{"--listen", "127.0.0.1:0", "--server"}, "missing the value of --server"},
  };
  for (const Case& c : cases) {
    Tool tool(c.args);
    const auto [status, out] = tool.finish(5s);
    EXPECT_EQ(status, 2) << c.says << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_NE(out.find("usage: zarnok-relay"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace zk::test
