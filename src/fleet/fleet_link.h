// The game server's link to its fleet manager's SDK: the tick tells it what
// happened, never waiting; a thread of its own makes the HTTP calls.
//
//   FleetLink link(FleetOptions{.port = 9358, .log = print_line});
//   link.ready();                  // once: it listens and its first tick ran
//   link.health();                 // every 2 s, from the tick
//   link.player_joined("3@10.0.0.7:5000");  link.player_left(...);
//   link.allocated()               // what the SDK last said of the GameServer's state
//   link.shutdown();               // the arena is done with
//   link.finish(5s);               // waits for a Shutdown still to be said, stops the thread
//
// The SDK may start after the server: calls that get no answer wait and are
// tried again (0.1 s, doubling to 2 s), in order; a health ping that cannot go
// is dropped, the next one comes anyway. A call the SDK refuses (not 2xx) is
// tried again at most a few times, then given up with a line in the log. The
// players are kept as a wanted set and the SDK's list is brought to it, so a
// gateway that hangs or is down makes nothing pile up.
#pragma once

#include "base/channel.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zk {

struct FleetOptions {
  uint16_t port = 0;                                        // the gateway's, AGONES_SDK_HTTP_PORT
  std::vector<std::pair<std::string, std::string>> labels;  // set once, after Ready
  unsigned capacity = 64;                                   // of the players list
  bool watch_allocation = false;                            // ask for the GameServer's state every second
  std::chrono::milliseconds call_timeout{2000};
  std::function<void(const std::string&)> log;
};

class FleetLink {
 public:
  explicit FleetLink(FleetOptions options);
  ~FleetLink();
  FleetLink(const FleetLink&) = delete;
  FleetLink& operator=(const FleetLink&) = delete;

  void ready();
  void health();
  void player_joined(std::string id);
  void player_left(std::string id);
  void shutdown();
  bool allocated() const { return allocated_.load(std::memory_order_relaxed); }

  // Lets the thread say a Shutdown still to be said, for at most `limit`, then stops it.
  void finish(std::chrono::milliseconds limit);

  struct Command {
    enum class Kind : uint8_t { ready, health, joined, left, shutdown, finish };
    Kind kind = Kind::health;
    std::string id;
    std::chrono::steady_clock::time_point deadline{};
  };

 private:
  void run(Receiver<Command> commands);

  FleetOptions options_;
  Sender<Command> commands_;
  std::atomic<bool> allocated_{false};
  std::thread thread_;
};

}  // namespace zk
