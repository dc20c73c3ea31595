// The engine's table of contents, and one include for tests and benchmarks that use
// most of it. Library code includes the headers it uses instead: this pulls in all
// of the ECS core.
#pragma once

#include "base/channel.h"       // channel, Sender, Receiver
#include "base/fatal.h"         // fatal, ZK_ASSERT
#include "base/log.h"           // log::info / warn / error
#include "engine/app.h"         // App, Plugin, AppExit, MinimalPlugins
#include "engine/commands.h"    // Commands, EntityCommands
#include "engine/entity.h"      // Entity
#include "engine/events.h"      // Events, EventReader
#include "engine/fixed_tick.h"  // FixedTimestep, FixedTime, fixed_rate_runner
#include "engine/hierarchy.h"   // Parent, Children
#include "engine/input.h"       // ButtonInput, KeyCode, MouseButton
#include "engine/schedule.h"    // Stage, Schedule
#include "engine/time.h"        // Time, Timer
#include "engine/transform.h"   // Transform, GlobalTransform
#include "engine/world.h"       // World, View, Group
