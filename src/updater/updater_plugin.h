// The game side of the self-updater: the resource through which the game asks for
// version checks and updates and reads the answers, and the plugin that starts the
// update thread.
//
//   auto& u = world.resource<UpdateResource>();
//   u.check_for_updates();                 // never blocks; ignored once the thread ended
//   if (u.latest_version()) ...            // absent until the first answer
#pragma once

#include "base/channel.h"
#include "engine/fwd.h"
#include "engine/schedule.h"
#include "update_thread/messages.h"
#include "update_thread/settings.h"

#include <optional>
#include <string>

namespace zk {

class UpdateResource {
 public:
  // Creates both channels and starts the detached update thread.
  static UpdateResource make(UpdaterSettings settings = default_updater_settings());
  // Wraps channel ends made elsewhere (tests drive the thread's side themselves).
  UpdateResource(Sender<UpdaterMessage> requests, Receiver<UpdaterClientMessage> reports);

  const std::optional<std::string>& latest_version() const { return latest_version_; }
  const UpdateState& update_state() const { return update_state_; }
  // Queue a request; false only when the update thread has ended.
  bool check_for_updates() const { return requests_.send(UpdaterMessage::check_for_updates); }
  bool update() const { return requests_.send(UpdaterMessage::update); }
  // A copy installed by the package manager is updated by it, never by the game.
  bool updates_from_package_manager() const { return package_managed_; }
  void set_updates_from_package_manager(bool managed) { package_managed_ = managed; }

 private:
  friend void listen_to_update_thread_events(World& world);
  std::optional<std::string> latest_version_;
  Sender<UpdaterMessage> requests_;
  Receiver<UpdaterClientMessage> reports_;
  UpdateState update_state_ = UpdateState::idle();
  bool package_managed_ = false;
};

// Applies every report that arrived since the last frame, in order; Exit becomes
// one application-exit event.
void listen_to_update_thread_events(World& world);

// The updater's systems, for other plugins' ordering.
struct UpdaterSet {
  static constexpr SystemSet listen{"updater news"};  // what the update thread said is taken in
};

struct UpdaterPlugin {
  UpdaterSettings settings = default_updater_settings();
  void build(App& app);
};

}  // namespace zk
