// One update: download the latest archive with progress reports (bounded by
// settings.limits), check its signature when a key is set, unpack and check it,
// flush it, swap it in for the installed bundle, relaunch, and ask the game to quit.
#pragma once

#include "base/channel.h"
#include "base/result.h"
#include "update_thread/messages.h"
#include "update_thread/settings.h"

namespace zk {

// Reports, in order: Downloading 0.0, Downloading with rising fractions (only
// when the length is announced), Installing, Idle, Exit. On error returns at
// once with the error's text and reports nothing more; the work directory and
// everything in it is removed first (one log line says how much that freed).
// A package manager's copy, or no install at all, is refused before any report.
// The flavour (macOS bundle, Linux folder) is all in `settings`.
Result<void> upgrade(const Sender<UpdaterClientMessage>& sender, const UpdaterSettings& settings);

}  // namespace zk
