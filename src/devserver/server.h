// The dev server's logic, apart from main so that it reads as one cycle:
// poll the transport, then react to each event.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "transport/transport.h"

namespace zk {

class DevServer {
 public:
  using Print = std::function<void(const std::string&)>;

  // Prints "Listening on <address>" at once.
  DevServer(std::unique_ptr<DatagramSocket> socket, Print print);

  void poll(Instant now);
  size_t client_count() const { return clients_.size(); }

 private:
  void on_packet(const Packet& packet);
  void send_reliable(const SocketAddress& to, std::vector<uint8_t> payload);

  TransportHandles net_;
  Print print_;
  std::unordered_set<SocketAddress> clients_;
};

}  // namespace zk
