// Two network namespaces joined by a veth pair, with addresses from the
// documentation ranges, made with iproute2 for one test and always removed:
// by the destructor, or, after a test process that died, by the next test that
// finds namespaces of ours whose owner process is gone.
//
//   NetnsPair::Family::v4   192.0.2.1/24 (a) and 192.0.2.2/24 (b)
//   NetnsPair::Family::v6   2001:db8::1/64 and 2001:db8::2/64, no duplicate detection
//   in_a(argv) / in_b(argv) the argv that runs a program inside that namespace
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zk::test {

struct CommandResult {
  int status = -1;     // exit status, or -1 when it could not run or was killed
  std::string output;  // standard output and standard error together
};

// Runs argv[0] (an absolute path) with no shell, waits for it, at most 10 s.
CommandResult run_command(const std::vector<std::string>& argv);

// Where iproute2's `ip` is, if anywhere.
std::optional<std::string> find_ip_command();
// Namespaces named "zknet-<pid>-…" whose process is gone, and what runs in them, removed.
void remove_orphan_namespaces(const std::string& ip);

class NetnsPair {
 public:
  enum class Family { v4, v6 };

  // The pair, or nothing and `why_not` says what is missing (not root, no
  // `ip`, a kernel without namespaces or veth, ...).
  static std::optional<NetnsPair> make(Family family, std::string& why_not);

  ~NetnsPair();
  NetnsPair(NetnsPair&& other) noexcept;
  NetnsPair(const NetnsPair&) = delete;
  NetnsPair& operator=(const NetnsPair&) = delete;
  NetnsPair& operator=(NetnsPair&&) = delete;

  const std::string& address_a() const { return address_a_; }  // host part only, e.g. "192.0.2.1"
  const std::string& address_b() const { return address_b_; }
  std::vector<std::string> in_a(const std::vector<std::string>& argv) const { return in(name_a_, argv); }
  std::vector<std::string> in_b(const std::vector<std::string>& argv) const { return in(name_b_, argv); }

 private:
  NetnsPair() = default;
  std::vector<std::string> in(const std::string& ns, const std::vector<std::string>& argv) const;
  void remove();

  std::string ip_;
  std::string name_a_, name_b_;
  std::string address_a_, address_b_;
  bool owns_ = false;
};

}  // namespace zk::test
