// zarnok-relay: a bad network between a client and a server on one machine.
//
//   zarnok-relay --listen ADDR --server ADDR [--up PROFILE] [--down PROFILE] [--seed N]
//
// Clients send to the listen address (port 0 picks a free one); each reaches
// the server from its own port. A PROFILE is e.g. "50ms+-10ms,loss=5%,dup=1%,reorder=1%",
// or "target" for that one; the default is a perfect link. Prints
// "Relaying <listen> -> <server>" with the bound address once it is ready, runs
// until SIGINT or SIGTERM, then prints its counters.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "relay/relay.h"

namespace {

int usage(const char* why) {
  std::fprintf(stderr,
               "zarnok-relay: %s\n"
               "usage: zarnok-relay --listen ADDR --server ADDR [--up PROFILE] [--down PROFILE] [--seed N]\n"
               "  PROFILE: e.g. 50ms+-10ms,loss=5%%,dup=1%%,reorder=1%% (uniform jitter), or target\n",
               why);
  return 2;
}

zk::Result<zk::LinkProfile> profile(std::string_view text) {
  if (text == "target") return zk::LinkProfile::target();
  return zk::LinkProfile::parse(text);
}

// A client per socket: let the relay have as many as the system allows.
void raise_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  zk::RelaySettings settings;
  bool have_listen = false, have_server = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) return usage(("missing the value of " + std::string(flag)).c_str());
    const std::string_view value = argv[++i];
    if (flag == "--listen" || flag == "--server") {
      const auto address = zk::SocketAddress::parse(value);
      if (!address) return usage(("not an address (host:port or [v6]:port): " + std::string(value)).c_str());
      (flag == "--listen" ? settings.listen : settings.server) = *address;
      (flag == "--listen" ? have_listen : have_server) = true;
    } else if (flag == "--up" || flag == "--down") {
      auto p = profile(value);
      if (!p) return usage(p.error().message.c_str());
      (flag == "--up" ? settings.up : settings.down) = *p;
    } else if (flag == "--seed") {
      const std::string digits(value);  // strtoull's end pointer points into it
      char* end = nullptr;
      settings.seed = std::strtoull(digits.c_str(), &end, 10);
      if (digits.empty() || *end != '\0' || digits.front() == '-') return usage(("not a seed: " + digits).c_str());
    } else {
      return usage(("unknown option " + std::string(flag)).c_str());
    }
  }
  if (!have_listen || !have_server) return usage("--listen and --server are both needed");

  // Blocked before the relay's thread starts, so that it inherits the mask and
  // only this thread ever takes the signal.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  raise_file_limit();

  auto relay = zk::Relay::start(settings);
  if (!relay) {
    std::fprintf(stderr, "zarnok: %s\n", relay.error().message.c_str());
    return 1;
  }
  std::printf("Relaying %s -> %s\n", (*relay)->listen_address().to_string().c_str(),
              settings.server.to_string().c_str());
  std::printf("up: %s\ndown: %s\nseed: %llu\n", settings.up.to_string().c_str(), settings.down.to_string().c_str(),
              static_cast<unsigned long long>(settings.seed));
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop_signals, &signal);
  const zk::RelayStats stats = (*relay)->stats();
  relay->reset();
  std::printf("%s\n", zk::to_string(stats).c_str());
  return 0;
}
