/*
 * Queues a Heartbeat event when the repeating timer finishes; client_sender_system picks it up
 * later, in post-update.
 */
#include "networking/heartbeat.h"

#include "engine/events.h"
#include "messages/messages.h"
#include "networking/connected_server.h"
#include "networking/network_packet.h"
#include "networking/packet_systems.h"

namespace zk {

void client_heartbeat(World& world) {
  // Returning before the tick freezes the timer: a connection lost 0.3 s into a period leaves 0.2
  // s until the next connection's first heartbeat.
  if (!world.resource<ConnectedServer>().server()) return;
  Timer& timer = world.resource<HeartbeatTimer>().timer;
  timer.tick(world.resource<Time>().delta_seconds());
  if (timer.times_finished_this_tick() == 0) return;
  send_event(world, NetworkPacket{encode(ClientMessage::Heartbeat), {}, Delivery::unreliable, Ordering::none()});
}

void ClientHeartbeatPlugin::build(App& app) {
  app.insert_resource(HeartbeatTimer{});
  app.add_system(Stage::update, "client_heartbeat", client_heartbeat)
      .in_set(NetSet::heartbeat)
      .reads<ConnectedServer, Time>()
      .writes<HeartbeatTimer, Events<NetworkPacket>>();
}

}  // namespace zk
