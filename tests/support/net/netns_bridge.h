// Several network namespaces on one Ethernet bridge, made with iproute2 for one
// test and always removed, like NetnsPair (netns_pair.h). The bridge lives in a
// namespace of its own, so nothing appears on the host and nothing leaves it.
//
//   member i   192.0.2.(i+1)/24 with its broadcast address, and fe80::(i+1)/64
//              as its only IPv6 address (link-local, no duplicate detection),
//              on its interface zk0
//   in(i, argv)   the argv that runs a program inside member i
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zk::test {

class NetnsBridge {
 public:
  // `members` namespaces on the bridge, or nothing and `why_not` says why.
  static std::optional<NetnsBridge> make(size_t members, std::string& why_not);

  ~NetnsBridge();
  NetnsBridge(NetnsBridge&& other) noexcept;
  NetnsBridge(const NetnsBridge&) = delete;
  NetnsBridge& operator=(const NetnsBridge&) = delete;
  NetnsBridge& operator=(NetnsBridge&&) = delete;

  size_t size() const { return members_.size(); }
  std::string ipv4(size_t i) const { return "192.0.2." + std::to_string(i + 1); }
  std::string ipv6(size_t i) const { return "fe80::" + std::to_string(i + 1); }
  std::vector<std::string> in(size_t i, const std::vector<std::string>& argv) const;

 private:
  NetnsBridge() = default;
  void remove();

  std::string ip_;
  std::string hub_;
  std::vector<std::string> members_;
  bool owns_ = false;
};

}  // namespace zk::test
