/*
 * Builds a small network out of namespaces by running `ip` commands: a hub holding a bridge, and
 * members each joined to it by a veth pair. make() lists all the steps first, then runs them in
 * order and stops at the first failure. The object owns the namespaces, and its destructor deletes
 * them.
 */
#include "support/net/netns_bridge.h"

#include "support/net/netns_pair.h"

#include <unistd.h>

namespace zk::test {

// Gives nothing and fills why_not when not root, when `ip` is missing or when a step fails.
std::optional<NetnsBridge> NetnsBridge::make(size_t members, std::string& why_not) {
  if (::geteuid() != 0) {
    why_not = "network namespaces need root; running as uid " + std::to_string(::geteuid());
    return std::nullopt;
  }
  auto ip = find_ip_command();
  if (!ip) {
    why_not = "no `ip` command (iproute2)";
    return std::nullopt;
  }
  remove_orphan_namespaces(*ip);

  static int made = 0;
  NetnsBridge b;
  b.ip_ = *ip;
  // "zknet-<pid>-…": the orphan sweep knows these names.
  const std::string stem = "zknet-" + std::to_string(::getpid()) + "-br" + std::to_string(made++);
  b.hub_ = stem + "-hub";
  // Names are all set before anything is made, so remove() can name each namespace even after a
  // failure halfway.
  for (size_t i = 0; i < members; ++i) b.members_.push_back(stem + "-" + std::to_string(i));

  std::vector<std::vector<std::string>> steps = {
      {*ip, "netns", "add", b.hub_},
      {*ip, "-n", b.hub_, "link", "add", "br0", "type", "bridge"},
      {*ip, "-n", b.hub_, "link", "set", "br0", "up"},
  };
  // The bridge ends share the hub, so they need distinct names (zkp0, zkp1, ...); each member's
  // own end can be zk0, being alone in its namespace.
  for (size_t i = 0; i < members; ++i) {
    const std::string& ns = b.members_[i];
    const std::string port = "zkp" + std::to_string(i);
    const std::vector<std::vector<std::string>> member = {
        {*ip, "netns", "add", ns},
        {*ip, "link", "add", "zk0", "netns", ns, "type", "veth", "peer", "name", port, "netns", b.hub_},
        {*ip, "-n", b.hub_, "link", "set", port, "master", "br0"},
        {*ip, "-n", b.hub_, "link", "set", port, "up"},
        {*ip, "-n", ns, "link", "set", "lo", "up"},
        // Our own link-local address, usable at once, instead of one that waits for its check.
        {*ip, "-n", ns, "link", "set", "zk0", "addrgenmode", "none"},
        {*ip, "-n", ns, "addr", "add", b.ipv4(i) + "/24", "brd", "+", "dev", "zk0"},
        {*ip, "-n", ns, "addr", "add", b.ipv6(i) + "/64", "dev", "zk0", "nodad"},
        {*ip, "-n", ns, "link", "set", "zk0", "up"},
    };
    steps.insert(steps.end(), member.begin(), member.end());
  }
  for (const auto& step : steps) {
    CommandResult r = run_command(step);
    if (r.status != 0) {
      std::string command;
      for (size_t k = 1; k < step.size(); ++k) command += (k > 1 ? " " : "") + step[k];
      why_not = "`ip " + command + "` failed: " + r.output;
      return std::nullopt;  // `b` goes out of scope and removes what was made
    }
    // Set once the first step, the hub's namespace, has succeeded. If that step fails there is
    // nothing to delete, and remove() does nothing.
    b.owns_ = true;
  }
  return std::optional<NetnsBridge>(std::move(b));
}

// The source must give up ownership, or the local in make() would delete the namespaces on return.
NetnsBridge::NetnsBridge(NetnsBridge&& o) noexcept
    : ip_(std::move(o.ip_)), hub_(std::move(o.hub_)), members_(std::move(o.members_)), owns_(o.owns_) {
  o.owns_ = false;
}

NetnsBridge::~NetnsBridge() { remove(); }

void NetnsBridge::remove() {
  if (!owns_) return;
  owns_ = false;
  // A namespace's veth ends go with it, and with them their peers on the bridge.
  for (const auto& ns : members_) run_command({ip_, "netns", "delete", ns});
  run_command({ip_, "netns", "delete", hub_});
}

// Only builds the command line: {"ping", "x"} becomes `ip netns exec <member> ping x`. `i` must be
// below the member count.
std::vector<std::string> NetnsBridge::in(size_t i, const std::vector<std::string>& argv) const {
  std::vector<std::string> out{ip_, "netns", "exec", members_[i]};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

}  // namespace zk::test
