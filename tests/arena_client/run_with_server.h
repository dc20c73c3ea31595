// The headless client and a scripted server in lock step: the server's polls
// and the client's frames, until `done` or `limit`.
#pragma once

#include "support/arena/scripted_arena_server.h"
#include "support/headless/headless_client.h"

#include <chrono>
#include <thread>

namespace zk::test {

template <typename Done>
bool run_until(HeadlessClient& client, ScriptedArenaServer& server, Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    server.poll();
    client.update();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace zk::test
