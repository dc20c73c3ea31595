// A stand-in for the Agones SDK's REST gateway on 127.0.0.1, from its
// documented calls: POST /ready, /health, /shutdown, /allocate; GET /gameserver;
// PUT /metadata/label; PATCH /v1beta1/lists/players and POST
// /v1beta1/lists/players:addValue / :removeValue. It records every call, in
// order, with the time it came, and keeps the GameServer's state, labels and
// players list as the SDK would.
//
//   auto sdk = SdkStandIn::start();                 // a free port
//   ... server with AGONES_SDK_HTTP_PORT=sdk->port() ...
//   sdk->wait_for([&] { return sdk->count("POST", "/ready") == 1; }, 10s);
//   sdk->set_mode(SdkStandIn::Mode::refuse);        // every call answered 500
//   sdk->set_mode(SdkStandIn::Mode::hang);          // every call held unanswered
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace zk::test {

class SdkStandIn {
 public:
  enum class Mode { answer, refuse, hang };
  struct Call {
    std::string method, path, body;
    std::chrono::steady_clock::time_point at;
  };

  // Listens on 127.0.0.1:`port` (0: one the system picks); null when it cannot.
  static std::unique_ptr<SdkStandIn> start(uint16_t port = 0);
  ~SdkStandIn();

  uint16_t port() const { return port_; }
  void set_mode(Mode mode);
  // What GET /gameserver says of status.state (the allocator's doing, in a cluster).
  void set_state(std::string state);
  std::string state() const;

  std::vector<Call> calls() const;
  size_t count(const std::string& method, const std::string& path) const;
  std::vector<std::string> players() const;  // the list's values now
  std::vector<std::pair<std::string, std::string>> labels() const;
  std::string capacity() const;
  // Polls `done` until it holds or `limit` passes.
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) const;

 private:
  SdkStandIn() = default;
  void handle(const std::string& method, const std::string& path, const std::string& body, int& status,
              std::string& answer);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  Mode mode_ = Mode::answer;
  std::string state_ = "Scheduled";
  std::string capacity_ = "0";
  std::vector<Call> calls_;
  std::vector<std::string> players_;
  std::vector<std::pair<std::string, std::string>> labels_;
};

// Binds a TCP port on 127.0.0.1 without listening (connections to it are
// refused) and tells it; the port is free again once the returned fd is closed.
int reserve_refusing_port(uint16_t& port);

}  // namespace zk::test
