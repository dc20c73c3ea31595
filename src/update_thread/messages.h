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
  CheckForUpdates = 0,  // fetch the latest version text
  Update = 1,           // download, install and relaunch
};

// What the update thread is doing, as last reported.
struct UpdateState {
  enum class Kind { Idle = 0, Downloading = 1, Installing = 2 };

  Kind kind = Kind::Idle;
  float progress = 0.0f;  // fraction of the announced size; meaningful while Downloading

  static UpdateState idle() { return {Kind::Idle, 0.0f}; }
  static UpdateState downloading(float p) { return {Kind::Downloading, p}; }
  static UpdateState installing() { return {Kind::Installing, 0.0f}; }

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
