// zarnok-server as a child process on a free loopback port, for the tests that
// meet it as players and strangers do (ZARNOK_SERVER_PATH names the binary).
#pragma once

#include "support/process/child_process.h"
#include "transport/address.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zk::test {

struct ServerProcess {
  ChildProcess process;
  SocketAddress address;
  // `options`: after the address, e.g. {"--bots", "3"}.
  explicit ServerProcess(const std::vector<std::string>& options = {}) : process(argv(options)) {
    auto text = process.wait_for_rest("Listening on ", std::chrono::seconds(10));
    EXPECT_TRUE(text) << "the server printed no address";
    if (text) address = SocketAddress::parse(*text).value_or(SocketAddress{});
  }
  static std::vector<std::string> argv(const std::vector<std::string>& options) {
    std::vector<std::string> a{ZARNOK_SERVER_PATH, "127.0.0.1:0"};
    a.insert(a.end(), options.begin(), options.end());
    return a;
  }
  bool printed(const std::string& prefix, std::chrono::milliseconds timeout) {
    return process.wait_for_line([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout).has_value();
  }
};

}  // namespace zk::test
