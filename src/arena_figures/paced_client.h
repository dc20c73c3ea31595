// The real client, headless, run frame by frame at 60 a second of real time,
// for the figures tool: what it draws is what a player would see.
#pragma once

#include "base/result.h"
#include "client/client_app.h"
#include "engine/app.h"
#include "engine/transform.h"
#include "tank/tank_physics.h"
#include "transport/settings.h"
#include "updater/updater_plugin.h"

#include <glm/vec2.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

namespace zk {

inline constexpr double paced_frame_seconds = 1.0 / 60.0;

class PacedClient {
 public:
  Result<void> start() {
    ClientOptions options;
    options.headless = true;
    // The updater asks loopback, where nothing answers: figures never reach out.
    UpdaterSettings updater = default_updater_settings();
    updater.base_url = "https://127.0.0.1:9";
    updater.install_dir = std::filesystem::temp_directory_path() / "zarnok-figures-never-installed";
    options.updater = updater;
    if (auto made = assemble_client(app_, options); !made) return made.error();
    app_.set_manual_delta(paced_frame_seconds);
    next_ = Clock::now();
    return {};
  }
  World& world() { return app_.world(); }
  // One frame, at 60 a second of real time.
  void frame() {
    std::this_thread::sleep_until(next_);
    next_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(paced_frame_seconds));
    if (Clock::now() > next_ + std::chrono::milliseconds(100))
      next_ = Clock::now();  // fell far behind: start counting again
    app_.update();
  }
  Entity own_tank() {
    Entity found = null_entity;
    world().view<const Tank, const Controllable>().each([&](Entity e, const Tank&, const Controllable&) { found = e; });
    return found;
  }
  glm::vec2 drawn(Entity e) {
    const GlobalTransform* g = world().get<GlobalTransform>(e);
    return g ? glm::vec2(g->translation()) : glm::vec2(0.0f);
  }

 private:
  App app_;
  Instant next_{};
};

}  // namespace zk
