// Forward declarations of the engine's types, for headers that only name them.
#pragma once

namespace zk {

class App;
class Commands;
class EntityCommands;
class Schedule;
class World;
struct Entity;

}  // namespace zk
