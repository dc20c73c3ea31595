// Which server the client is connected to, or trying to reach.
//
//   state        connected server   connect address
//   idle         absent             absent
//   connecting   absent             present
//   connected    present            absent
#pragma once

#include "transport/address.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zk {

class NetworkServer {
 public:
  explicit NetworkServer(SocketAddress addr) : addr_(addr) {}
  SocketAddress addr() const { return addr_; }
  // "NetworkServer { addr: 127.0.0.1:33333 }"
  std::string debug_text() const { return "NetworkServer { addr: " + addr_.to_string() + " }"; }
  friend bool operator==(const NetworkServer&, const NetworkServer&) = default;

 private:
  SocketAddress addr_;
};

// "Some(NetworkServer { addr: 127.0.0.1:33333 })" or "None".
inline std::string debug_text(const std::optional<NetworkServer>& s) {
  return s ? "Some(" + s->debug_text() + ")" : "None";
}

class ConnectedServer {
 public:
  const std::optional<NetworkServer>& server() const { return server_; }
  void on_connect(NetworkServer server) {
    server_ = server;
    connect_address_.reset();
  }
  void on_disconnect() {
    server_.reset();
    connect_address_.reset();
  }
  // The transport ended the connection, or the attempt at one (a timeout), not the player.
  void on_dropped() {
    on_disconnect();
    ++dropped_;
  }
  void on_attempt_dropped() {
    connect_address_.reset();
    ++dropped_;
  }
  // How often on_dropped() came: a change tells a lost connection from a Disconnect or a Cancel.
  uint64_t dropped() const { return dropped_; }
  // An IPv4 server typed in its mapped IPv6 form is kept as plain IPv4: that is
  // how its answers arrive, and how it prints.
  void set_connect_address(std::optional<SocketAddress> address) {
    connect_address_ = address ? std::optional(address->canonical()) : std::nullopt;
    if (address) ++attempt_;
  }
  // Counts the player's connects: the client may repeat a Connect on its own
  // while the answer is lost, and the answers to one attempt are one answer.
  uint64_t attempt() const { return attempt_; }
  std::optional<SocketAddress> connect_address() const { return connect_address_; }

 private:
  std::optional<NetworkServer> server_;
  std::optional<SocketAddress> connect_address_;
  uint64_t attempt_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace zk
