/*
 * Joins the game to the update thread: requests leave through UpdateResource, and a system in the
 * update stage drains the thread's reports into that same resource.
 */
#include "updater/updater_plugin.h"

#include "engine/app.h"
#include "update_thread/update_thread.h"

namespace zk {

UpdateResource UpdateResource::make(UpdaterSettings settings) {
  // Read before the settings are moved into the thread.
  const bool managed = settings.package_managed;
  UpdateThreadEnds ends = start_update_thread(std::move(settings));
  UpdateResource res(std::move(ends.requests), std::move(ends.reports));
  res.set_updates_from_package_manager(managed);
  return res;
}

UpdateResource::UpdateResource(Sender<UpdaterMessage> requests, Receiver<UpdaterClientMessage> reports)
    : requests_(std::move(requests)), reports_(std::move(reports)) {}

void listen_to_update_thread_events(World& world) {
  auto& res = world.resource<UpdateResource>();
  // A drained or disconnected channel simply ends this frame's work.
  while (auto msg = res.reports_.try_recv()) {
    // Later reports overwrite earlier ones: a frame that drains downloading 0.4 and then 0.5 ends
    // with 0.5.
    if (auto* v = std::get_if<LatestVersion>(&*msg.value)) res.latest_version_ = std::move(v->version);
    else if (auto* s = std::get_if<StateChanged>(&*msg.value)) res.update_state_ = s->state;
    else send_event(world, AppExit{0});
  }
}

void UpdaterPlugin::build(App& app) {
  UpdateResource res = UpdateResource::make(settings);
  // The request waits in the channel until the thread has finished recovering from an earlier
  // update, so startup need not wait for it.
  res.check_for_updates();
  app.insert_resource(std::move(res));
  app.add_system(Stage::update, "listen_to_update_thread_events", listen_to_update_thread_events)
      .in_set(UpdaterSet::listen)
      .writes<UpdateResource, Events<AppExit>>();
}

}  // namespace zk
