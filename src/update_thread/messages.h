// What passes between the game and the update thread.
//
//   UpdaterMessage        game -> thread: CheckForUpdates, Update
//   UpdaterClientMessage  thread -> game: LatestVersion, StateChanged, Exit
//   UpdateState           Idle, Downloading(progress), Installing
#pragma once

#include <string>
#include <variant>

namespace zk {

enum class UpdaterMessage {
  check_for_updates = 0,  // fetch the latest version text
  update = 1,           // download, install and relaunch
};

// What the update thread is doing, as last reported.
struct UpdateState {
  enum class Kind { idle = 0, downloading = 1, installing = 2 };

  Kind kind = Kind::idle;
  float progress = 0.0f;  // fraction of the announced size; meaningful while Downloading

  static UpdateState idle() { return {Kind::idle, 0.0f}; }
  static UpdateState downloading(float p) { return {Kind::downloading, p}; }
  static UpdateState installing() { return {Kind::installing, 0.0f}; }

  bool operator==(const UpdateState&) const = default;
};

// The latest version as published, trimmed of white space at both ends.
struct LatestVersion {
  std::string version;
  bool operator==(const LatestVersion&) const = default;
};

struct StateChanged {
  UpdateState state;
  bool operator==(const StateChanged&) const = default;
};

// The new version is installed and launching: the game must quit now.
struct Exit {
  bool operator==(const Exit&) const = default;
};

using UpdaterClientMessage = std::variant<LatestVersion, StateChanged, Exit>;

}  // namespace zk
