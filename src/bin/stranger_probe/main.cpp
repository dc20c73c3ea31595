// zarnok-stranger-probe: what a game server gives strangers, measured as an
// attacker or a crowd would meet it, on loopback.
//
//   zarnok-stranger-probe --spawn PATH [--strangers N] [--over MS] [--flood N] [--flood-seconds S] [--listen MS]
//   zarnok-stranger-probe --server HOST:PORT [--pid PID] ...
//
// --spawn starts PATH (a zarnok-server) on 127.0.0.1:0 and stops it at the end;
// --server probes a running one, and --pid names its process for the memory
// figures. Prints, per kind of probe, the bytes in and back with IP and UDP
// headers counted; then the server's memory as N strangers (default 5,000 over
// 1,000 ms) each send one Connect, and, with --flood, as that many more come
// over --flood-seconds (default 60); each time also once they have timed out.
#include "stranger_probe/stranger_probe.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <type_traits>

namespace {

using namespace std::chrono_literals;

int usage() {
  std::fprintf(stderr,
               "usage: zarnok-stranger-probe (--spawn PATH | --server HOST:PORT [--pid PID]) [--strangers N] "
               "[--over MS] [--flood N] [--flood-seconds S] [--listen MS]\n");
  return 2;
}

struct Spawned {
  pid_t pid = -1;
  zk::SocketAddress address;
};

// Starts the server on a free loopback port and reads the address it prints first.
std::optional<Spawned> spawn(const std::string& path) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(path.c_str(), path.c_str(), "127.0.0.1:0", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // Only the first line is read; the rest of the server's output is left to
  // the pipe, which a child that logs every stranger would fill, so it is
  // drained on a thread of its own.
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  std::thread([fd = out[0]] {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
  }).detach();
  const std::string prefix = "Listening on ";
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  auto address = zk::SocketAddress::parse(line.substr(prefix.size()));
  if (!address) return std::nullopt;
  return Spawned{pid, *address};
}

double mib(long long bytes) { return double(bytes) / (1024.0 * 1024.0); }

// The server's memory before, at its peak and after the strangers timed out.
void strangers(const zk::SocketAddress& server, pid_t pid, size_t count, std::chrono::milliseconds over) {
  const auto before = zk::memory_of(pid);
  const auto start = zk::Clock::now();
  const size_t sent = zk::send_strangers(server, count, over);
  const double took = std::chrono::duration<double>(zk::Clock::now() - start).count();
  std::this_thread::sleep_for(500ms);  // the last answers go out
  const auto peak = zk::memory_of(pid);
  std::this_thread::sleep_for(4s);  // the server forgets a silent address after 2 s
  const auto after = zk::memory_of(pid);
  const auto answered = zk::probe(server, zk::ProbeKind::padded, 500ms);
  std::printf("%zu strangers, one Connect each, over %.1f s:\n", sent, took);
  if (before && peak && after) {
    const long long grown = (long long)peak->peak - (long long)before->resident;
    std::printf(
        "  resident before %.1f MiB, peak %.1f MiB (%+.1f MiB, %lld bytes a stranger), "
        "4 s after %.1f MiB (%+.1f MiB)\n",
        mib((long long)before->resident), mib((long long)peak->peak), mib(grown), sent ? grown / (long long)sent : 0,
        mib((long long)after->resident), mib((long long)after->resident - (long long)before->resident));
  } else {
    std::printf("  (no memory figures: give --pid, or --spawn)\n");
  }
  std::printf("  a new Connect afterwards is answered: %s\n", answered && answered->datagrams_back ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> spawn_path;
  std::optional<zk::SocketAddress> server;
  pid_t pid = -1;
  size_t count = 5000, flood = 0;
  long over_ms = 1000, flood_seconds = 60, listen_ms = 3000;
  if (argc % 2 == 0) return usage();  // options come in pairs
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    char* end = nullptr;
    auto number = [&](auto& out) {
      out = static_cast<std::remove_reference_t<decltype(out)>>(std::strtoll(v.c_str(), &end, 10));
      return *end == 0 && !v.empty();
    };
    bool ok = true;
    if (a == "--spawn") spawn_path = v;
    else if (a == "--server") ok = (server = zk::SocketAddress::parse(v)).has_value();
    else if (a == "--pid") ok = number(pid);
    else if (a == "--strangers") ok = number(count);
    else if (a == "--over") ok = number(over_ms);
    else if (a == "--flood") ok = number(flood);
    else if (a == "--flood-seconds") ok = number(flood_seconds);
    else if (a == "--listen") ok = number(listen_ms);
    else ok = false;
    if (!ok) return usage();
  }
  if (spawn_path.has_value() == server.has_value()) return usage();
  if (spawn_path) {
    auto spawned = spawn(*spawn_path);
    if (!spawned) {
      std::fprintf(stderr, "zarnok-stranger-probe: %s did not start and say where it listens\n", spawn_path->c_str());
      return 1;
    }
    server = spawned->address;
    pid = spawned->pid;
    std::this_thread::sleep_for(500ms);  // its first ticks ran
  }
  std::printf("server %s\n%-42s %8s %8s %7s  %s\n", server->to_string().c_str(), "probe (one fresh address each)",
              "in B", "back B", "ratio", "announced");
  for (zk::ProbeKind kind : zk::all_probe_kinds) {
    const bool kept = kind == zk::ProbeKind::plain_kept || kind == zk::ProbeKind::forged_ack_kept;
    const auto r =
        zk::probe(*server, kind, kept ? std::chrono::milliseconds(12000) : std::chrono::milliseconds(listen_ms));
    if (!r) {
      std::fprintf(stderr, "zarnok-stranger-probe: cannot bind a socket on loopback\n");
      return 1;
    }
    std::printf("%-42s %8llu %8llu %6.2fx  %s\n", std::string(zk::name_of(kind)).c_str(),
                (unsigned long long)r->bytes_in, (unsigned long long)r->bytes_back, r->ratio(),
                r->announced ? "yes" : "no");
  }
  strangers(*server, pid, count, std::chrono::milliseconds(over_ms));
  if (flood) strangers(*server, pid, flood, std::chrono::seconds(flood_seconds));
  if (spawn_path) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  return 0;
}
