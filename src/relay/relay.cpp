/*
 * Manages the relay's lifetime and reports its counters. start() checks the settings and binds the
 * listen socket before the constructor launches the thread, so a failure there comes back as an
 * Error and the thread only ever sees a finished core. From then on the two sides communicate
 * through the stop flag, the waker and the atomic counters, until the destructor joins the thread.
 */
#include "relay/relay.h"

#include <fmt/core.h>

#include "relay/detail/relay_core.h"

namespace zk {
namespace {

// Each counter is loaded on its own, so while traffic flows the fields may belong to slightly
// different moments and need not add up.
DirectionStats snapshot(const detail::DirectionCounters& c) {
  return DirectionStats{c.received.load(),   c.forwarded.load(), c.dropped.load(),
                        c.duplicated.load(), c.reordered.load(), c.overflow.load()};
}

std::string direction_text(const DirectionStats& d) {
  return fmt::format("received {}, forwarded {}, dropped {}, duplicated {}, reordered {}, overflow {}", d.received,
                     d.forwarded, d.dropped, d.duplicated, d.reordered, d.overflow);
}

}  // namespace

Result<std::unique_ptr<Relay>> Relay::start(const RelaySettings& settings) {
  if (settings.server.port() == 0) return Error{"relay: the server address needs a port"};
  auto core = std::make_unique<detail::RelayCore>();
  core->settings = settings;
  std::error_code ec;
  core->listen = UdpSocket::bind(settings.listen, ec);
  if (!core->listen) return Error{fmt::format("relay: cannot bind {}: {}", settings.listen, ec.message())};
  detail::deepen_receive_buffer(*core->listen);
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<Relay>(new Relay(std::move(core)));
}

Relay::Relay(std::unique_ptr<detail::RelayCore> core) : core_(std::move(core)) {
  // The thread gets the heap-allocated core, not the Relay itself; the core outlives it because
  // the destructor joins before any member is destroyed.
  thread_ = std::thread([core = core_.get()] { detail::run_relay(*core); });
}

Relay::~Relay() {
  // The flag must be set before the wake: the other way round, the loop could use up the wake,
  // still see the flag clear and go back to sleep.
  core_->stop = true;
  core_->waker.wake();
  thread_.join();
}

SocketAddress Relay::listen_address() const { return core_->listen->local_address(); }
const RelaySettings& Relay::settings() const { return core_->settings; }

RelayStats Relay::stats() const {
  const auto& c = *core_;
  return RelayStats{snapshot(c.up),          snapshot(c.down),           c.clients.load(),
                    c.clients_opened.load(), c.clients_forgotten.load(), c.clients_refused.load(),
                    c.strays.load(),         c.upstream_failures.load(), c.send_failures.load()};
}

std::string to_string(const RelayStats& s) {
  return fmt::format(
      "up: {}\ndown: {}\nclients: {} now, {} opened, {} forgotten, {} refused; strays {}, upstream failures {}, "
      "send failures {}",
      direction_text(s.up), direction_text(s.down), s.clients, s.clients_opened, s.clients_forgotten, s.clients_refused,
      s.strays, s.upstream_failures, s.send_failures);
}

}  // namespace zk
