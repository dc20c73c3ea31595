// A private X server for one test: Xvfb on a display number it picks itself
// (-displayfd), no TCP, stopped with the object. Only this server is ever killed.
#pragma once

#include "support/process/process.h"

#include <chrono>
#include <memory>
#include <string>

namespace zk::e2e {

class Xvfb {
 public:
  // Starts the server and waits (at most `limit`) until it accepts connections.
  // Null when it could not be started in time; `error` then says why.
  static std::unique_ptr<Xvfb> start(std::string& error, std::chrono::milliseconds limit = std::chrono::seconds(15),
                                     const std::string& screen = "1600x1000x24");

  const std::string& display() const { return display_; }  // ":N"
  ~Xvfb() = default;

 private:
  Xvfb() = default;
  Process process_;
  std::string display_;
};

}  // namespace zk::e2e
