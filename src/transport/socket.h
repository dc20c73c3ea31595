// The datagram socket the transport runs over: send_to and a receive that
// never waits. The real one is UdpSocket; tests wrap it to inject faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

#include "transport/address.h"

namespace zk {

struct Received {
  enum class Status : uint8_t { datagram, would_block, error };
  Status status = Status::would_block;
  size_t size = 0;        // bytes written into the buffer (a longer datagram is cut)
  SocketAddress from;     // valid for Status::datagram
  std::error_code error;  // valid for Status::error
};

class DatagramSocket {
 public:
  virtual ~DatagramSocket() = default;
  // Sends one datagram; an empty error code on success.
  virtual std::error_code send_to(std::span<const uint8_t> datagram, const SocketAddress& to) = 0;
  // Reads one waiting datagram into `buffer`, or tells that none is waiting.
  virtual Received recv_from(std::span<uint8_t> buffer) = 0;
  virtual SocketAddress local_address() const = 0;
};

}  // namespace zk
