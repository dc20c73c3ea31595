/*
 * Draws a see-through window of live figures: frame times first, then connection figures and arena
 * figures when their resources are there. The plugin registers two systems. One gathers frame
 * times before the update stage, the other handles F3 and, while the window is visible, reads the
 * world's resources and hands them to the drawing helpers. The helpers keep no state of their own
 * and rely on the system to check for missing data first.
 */
#include "debug_ui_imgui/overlay.h"

#include "base/fatal.h"
#include "engine/frame_stats.h"
#include "engine/input.h"
#include "engine/time.h"
#include "networking/arena_stats.h"
#include "networking/connected_server.h"
#include "networking/network_stats.h"

#include <imgui.h>

#include <array>
#include <cfloat>

namespace zk {

namespace {

constexpr float margin = 10.0f;
const ImVec2 plot_size{220.0f, 36.0f};

void draw_frames(const FrameStats& frames) {
  ImGui::Text("fps %.1f", frames.fps());
  ImGui::Text("frame ms  mean %.2f  p99 %.2f  worst %.2f", frames.mean_ms(), frames.p99_ms(), frames.worst_ms());
  // The array starts uninitialised, so the plot is given n, the count copy_ordered returns, and
  // not the capacity.
  std::array<float, FrameStats::capacity> times;
  const size_t n = frames.copy_ordered(times.data());
  // FLT_MAX lets ImGui take the top of the scale from the data, so the tallest point fills the
  // plot whatever its value. The "##" hides the caption but still gives the plot an id.
  ImGui::PlotLines("##frame_ms", times.data(), int(n), 0, nullptr, 0.0f, FLT_MAX, plot_size);
}

// The caller must have checked that stats.server() holds a value, since it is dereferenced here.
// The arena may be null.
void draw_network(const NetworkStats& stats, const ConnectionStats& latest, const ArenaStats* arena) {
  ImGui::Separator();
  ImGui::Text("server %s", stats.server()->to_string().c_str());
  if (latest.has_rtt) ImGui::Text("RTT %.1f ms", stats.rtt_ms());
  else ImGui::TextUnformatted("RTT -");
  const auto& rtt = stats.rtt_history();
  ImGui::PlotLines("##rtt_ms", rtt.data(), int(rtt.size()), 0, nullptr, 0.0f, FLT_MAX, plot_size);
  // In the arena, what was really lost each way; else the transport's resent share.
  if (arena && arena->joined)
    ImGui::Text("loss down %.1f %%  up %.1f %%%s", arena->loss_down_percent, arena->loss_up_percent,
                arena->loss_up_from_server ? "" : " (resent)");
  else ImGui::Text("loss %.1f %%", stats.loss_percent());
  ImGui::Text("in  %.0f dg/s  %.1f kB/s", stats.datagrams_in_per_second(), stats.kilobytes_in_per_second());
  ImGui::Text("out %.0f dg/s  %.1f kB/s", stats.datagrams_out_per_second(), stats.kilobytes_out_per_second());
  ImGui::Text("in flight %zu", latest.in_flight);
}

void draw_arena(const ArenaStats& arena) {
  ImGui::Separator();
  ImGui::Text("players %zu", arena.players);
  ImGui::Text("snapshot rate %.0f /s", arena.snapshot_rate);
  ImGui::Text("interpolation delay %.0f ms", arena.interpolation_delay_ms);
  ImGui::Text("corrections %.0f /s", arena.corrections_per_second);
  ImGui::Text("largest correction %.1f px", double(arena.largest_correction));
  // The cast makes the argument match %llu whatever integer type the counter has.
  ImGui::Text("undecoded snapshots %llu", static_cast<unsigned long long>(arena.undecoded_snapshots));
  ImGui::Text("mismatched snapshots %llu", static_cast<unsigned long long>(arena.mismatched_snapshots));
}

}  // namespace

void overlay_system(World& world) {
  OverlayState& state = world.resource<OverlayState>();
  if (const auto* keys = world.get_resource<ButtonInput<KeyCode>>(); keys && keys->just_pressed(KeyCode::f3))
    state.visible = !state.visible;
  // Returning before the assertion means a hidden overlay needs no ImGui context.
  if (!state.visible) return;
  ZK_ASSERT(ImGui::GetCurrentContext() != nullptr, "overlay_system needs GuiPlugin (no ImGui context)");

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The pivot (1, 0) pins the window's top-right corner: on a display 1280 wide the right edge
  // stays at 1270, and wider text grows to the left.
  ImGui::SetNextWindowPos(ImVec2(display.x - margin, margin), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.6f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
  if (ImGui::Begin("Overlay", nullptr, flags)) {
    draw_frames(world.resource<FrameStats>());
    const auto* stats = world.get_resource<NetworkStats>();
    const auto* connected = world.get_resource<ConnectedServer>();
    const auto* arena = world.get_resource<ArenaStats>();
    // The order matters: the pointers are tested before they are used, and latest() before it is
    // dereferenced below.
    if (stats && connected && connected->server() && stats->server() && stats->latest())
      draw_network(*stats, *stats->latest(), arena);
    if (arena && arena->joined) draw_arena(*arena);
  }
  // ImGui wants End after Begin even when Begin returned false, so this stays outside the if.
  ImGui::End();
}

void OverlayPlugin::build(App& app) {
  app.insert_resource(FrameStats{});
  app.insert_resource(OverlayState{});
  app.add_system(Stage::pre_update, "frame_stats_system", frame_stats_system).reads<Time>().writes<FrameStats>();
  // The access list also covers what the drawing helpers read, so a resource newly used there
  // belongs here too.
  app.add_system(Stage::update, "overlay_system", overlay_system)
      .reads<ButtonInput<KeyCode>, FrameStats, NetworkStats, ConnectedServer, ArenaStats>()
      .writes<OverlayState>();
}

}  // namespace zk
