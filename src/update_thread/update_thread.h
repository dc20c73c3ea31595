// The update thread: serves the game's updater requests one at a time.
//
//   auto ends = start_update_thread();          // detached; game keeps the ends
//   ends.requests.send(UpdaterMessage::check_for_updates);
//   ends.reports.try_recv();                    // LatestVersion / StateChanged / Exit
//
// The thread ends once every game-side sender of requests is gone.
#pragma once

#include <string_view>

#include "base/channel.h"
#include "update_thread/messages.h"
#include "update_thread/settings.h"

namespace zk {

// The game's ends of the two channels.
struct UpdateThreadEnds {
  Sender<UpdaterMessage> requests;
  Receiver<UpdaterClientMessage> reports;
};

// Creates both channels and starts a detached thread running run_updater.
UpdateThreadEnds start_update_thread(UpdaterSettings settings = default_updater_settings());

// The thread body: waits for requests and serves each in arrival order until the
// request channel is disconnected (or Exit after an update cannot be delivered).
void run_updater(Sender<UpdaterClientMessage> sender, Receiver<UpdaterMessage> receiver,
                 const UpdaterSettings& settings = default_updater_settings());

// Prints "Autoupdate Error: {text}\n" on standard output and flushes it at once.
void print_update_error(std::string_view text);

}  // namespace zk
