// A headless client app for the game-side networking tests: the real
// ClientPlugin (and optionally the heartbeat) over channels whose far ends the
// test holds in place of the socket thread, at a fixed 60 frames per second.
#pragma once

#include <vector>

#include "engine/app.h"
#include "messages/messages.h"
#include "networking/client_plugin.h"
#include "networking/heartbeat.h"

namespace zk::test {

struct ClientApp {
  App app;
  Receiver<OutgoingPacket> outgoing;  // what the socket thread would take
  Sender<TransportEvent> events;      // what the socket thread would report
  std::vector<NetworkPacket> pending;

  explicit ClientApp(bool with_heartbeat = false) {
    auto [packet_tx, packet_rx] = channel<OutgoingPacket>();
    auto [event_tx, event_rx] = channel<TransportEvent>();
    outgoing = std::move(packet_rx);
    events = std::move(event_tx);
    app.add_plugin(MinimalPlugins{});
    app.set_manual_delta(1.0 / 60.0);
    app.add_plugin(ClientPlugin<ServerMessage>(ClientChannels{std::move(packet_tx), std::move(event_rx), nullptr}));
    if (with_heartbeat) app.add_plugin(ClientHeartbeatPlugin{});
    app.add_system(Stage::update, "debug_tick", DebugTick{});
    // Game systems write packets during the update stage; so does the test.
    app.add_system(Stage::update, "test_packet_writer", [this](World& w) {
      for (auto& p : pending) send_event(w, std::move(p));
      pending.clear();
    });
  }
  ClientApp(const ClientApp&) = delete;
  ClientApp& operator=(const ClientApp&) = delete;

  ConnectedServer& connection() { return app.world().resource<ConnectedServer>(); }
  void update(int frames = 1) {
    for (int i = 0; i < frames; ++i) app.update();
  }
  void report(TransportEvent e) { events.send(std::move(e)); }
  void deliver(const SocketAddress& from, std::vector<uint8_t> payload) {
    report({TransportEvent::Kind::packet, from, Packet{from, std::move(payload), Delivery::reliable, {}}});
  }
  // Written as an event in the next frame's update stage.
  void queue(ClientMessage m, Delivery d) { pending.push_back(NetworkPacket{encode(m), {}, d, Ordering::none()}); }
  // Everything handed to the socket thread so far.
  std::vector<OutgoingPacket> sent() {
    std::vector<OutgoingPacket> out;
    while (auto p = outgoing.try_recv()) out.push_back(std::move(*p.value));
    return out;
  }
};

}  // namespace zk::test
