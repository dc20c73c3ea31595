/*
 * Draws the HUD in two passes: draw_game_text places small windows on the screen during update,
 * and draw_tank_labels projects tank positions through the camera in post_update. Neither keeps
 * state; they read ArenaGame and GameView and take wording, order and bar colours from the
 * hud_model functions. Each returns at once when no game is on or ImGui has no context, and the
 * use of game.rules further down depends on that check. The plugin registers the game view in
 * either case, but these two passes only when windowed.
 */
#include "arena_hud/hud.h"

#include "arena_client/arena_client.h"
#include "arena_client/arena_connection.h"
#include "arena_client/remote_entities.h"
#include "arena_hud/game_view.h"
#include "arena_hud/hud_model.h"
#include "camera/camera.h"
#include "colors/entity_color.h"
#include "debug_ui_imgui/overlay.h"
#include "engine/app.h"
#include "engine/camera.h"
#include "engine/input.h"
#include "engine/transform.h"
#include "engine/window.h"
#include "engine/world.h"

#include <imgui.h>

#include <glm/glm.hpp>

#include <cmath>
#include <string>

namespace zk {
namespace {

// Above a tank's middle (the tank is about 100 px long): the bar, then the name above it.
constexpr float label_lift = 110.0f;  // world px, clear of a turret pointing up
// Screen pixels, unlike the lift and the ring: the bar stays 60 wide however far the camera is
// zoomed out.
constexpr float bar_width = 60.0f, bar_height = 7.0f;
constexpr float own_ring_radius = 62.0f;  // world px
constexpr float margin = 10.0f;

ImU32 to_imgui(Color c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }

void text_line(const FeedLine& line) {
  // Opaque up to age 0.8, half faded at 0.9, gone at 1. For a kill line shown 6 s the fade starts
  // at 4.8 s.
  const float alpha = 1.0f - std::max(0.0f, line.age - 0.8f) / 0.2f;  // fades over the last fifth
  const ImVec4 color = line.yours ? ImVec4(1.0f, 0.85f, 0.3f, alpha) : ImVec4(1.0f, 1.0f, 1.0f, alpha);
  // The text goes through "%s" because it holds player names, and a % in one must not be read as a
  // format.
  ImGui::TextColored(color, "%s", line.text.c_str());
}

// NoInputs lets the mouse reach the game through these windows, and AlwaysAutoResize fits them to
// their text each frame.
constexpr ImGuiWindowFlags quiet_window = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                          ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoInputs;

void draw_scoreboard(const ArenaGame& game, uint8_t own, ImVec2 display) {
  // Top middle: clear of the own tank (the camera keeps it in the middle) and of the kill feed.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, 60.0f), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.8f);
  if (ImGui::Begin("Scoreboard", nullptr, quiet_window)) {
    if (ImGui::BeginTable("scores", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
      // A fixed width keeps this column steady whatever names are listed.
      ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthFixed, 200.0f);
      ImGui::TableSetupColumn("Kills");
      ImGui::TableSetupColumn("Deaths");
      ImGui::TableSetupColumn("Ping");
      ImGui::TableHeadersRow();
      // The rows come already sorted and with the own one marked.
      for (const ScoreRow& row : scoreboard(game, own)) {
        ImGui::TableNextRow();
        const ImVec4 color = row.own ? ImVec4(1.0f, 0.85f, 0.3f, 1.0f) : ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
        ImGui::TableNextColumn();
        const Color tint = player_color(row.player);
        ImGui::ColorButton("##c", ImVec4(tint.r, tint.g, tint.b, 1.0f), ImGuiColorEditFlags_NoTooltip,
                           ImVec2(10.0f, 10.0f));
        ImGui::SameLine();
        ImGui::TextColored(color, "%s%s", row.name.c_str(), row.own ? "  (You)" : "");
        ImGui::TableNextColumn();
        ImGui::TextColored(color, "%u", row.kills);
        ImGui::TableNextColumn();
        ImGui::TextColored(color, "%u", row.deaths);
        ImGui::TableNextColumn();
        if (row.ping_ms) ImGui::TextColored(color, "%u ms", *row.ping_ms);
        else ImGui::TextColored(color, "-");
      }
      // EndTable belongs inside the if: ImGui wants it only when BeginTable returned true.
      ImGui::EndTable();
    }
  }
  // End stands outside the if, since ImGui wants it after every Begin, even one that returned
  // false.
  ImGui::End();
}

}  // namespace

// Clip space runs from -1 to 1 with y up, the screen from 0 to `size` with y down, hence the
// flipped y. In an 800 by 600 window (0, 0) lands on (400, 300) and (-1, 1) on (0, 0). A w of 0 is
// replaced by 1 to avoid dividing by it.
glm::vec2 world_to_screen(const glm::mat4& world_to_clip, glm::vec2 size, glm::vec2 world) {
  const glm::vec4 clip = world_to_clip * glm::vec4(world, 0.0f, 1.0f);
  const glm::vec2 ndc = glm::vec2(clip) / (clip.w != 0.0f ? clip.w : 1.0f);
  return {(ndc.x + 1.0f) * 0.5f * size.x, (1.0f - ndc.y) * 0.5f * size.y};
}

// Positions are projected point by point, while ring sizes are multiplied by `scale`, the screen
// length of one world pixel. At a scale of 0.5 the own ring of 62 is drawn with a radius of 31.
void draw_tank_labels(World& world) {
  if (!game_on(world) || !ImGui::GetCurrentContext()) return;
  const Window* window = world.get_resource<Window>();
  if (!window) return;
  const Entity cam = main_camera(world, "draw_tank_labels");
  const glm::vec2 size = window->size();
  // The inverse of the camera's transform takes world points into its view and must be applied
  // first, so it stands on the right.
  const glm::mat4 to_clip = world.component<OrthographicProjection>(cam).matrix(size) *
                            glm::inverse(world.component<GlobalTransform>(cam).matrix);
  // World pixels to screen pixels: the camera may show more than the window holds.
  const float scale =
      glm::length(world_to_screen(to_clip, size, {1.0f, 0.0f}) - world_to_screen(to_clip, size, {0.0f, 0.0f}));
  const ArenaGame& game = world.resource<ArenaGame>();
  // The background list lies beneath all ImGui windows, so the scoreboard and the feed cover the
  // labels.
  ImDrawList* draw = ImGui::GetBackgroundDrawList();
  const float time = float(ImGui::GetTime());
  for (const GameView::Tank& tank : world.resource<GameView>().tanks) {
    // Destroyed tanks stay in the list although their bodies are hidden, so they are skipped here.
    if (tank.condition.destroyed()) continue;
    // Where the tank is drawn this frame (the own tank with its blend), else where the snapshot had it.
    glm::vec2 at = tank.position;
    if (const GlobalTransform* g = world.valid(tank.body) ? world.get<GlobalTransform>(tank.body) : nullptr)
      at = glm::vec2(g->translation());
    const glm::vec2 centre = world_to_screen(to_clip, size, at);
    const Color tint = player_color(tank.player);
    if (tank.own)
      draw->AddCircle(ImVec2(centre.x, centre.y), own_ring_radius * scale, to_imgui(tint.with_alpha(0.7f)), 48, 2.5f);
    if (tank.condition.shielded) {
      // A shimmer: a ring that breathes, in the player's colour lightened.
      const float pulse = 0.5f + 0.5f * std::sin(time * 9.0f);
      // `pulse` swings between 0 and 1 about every 0.7 s, which moves the radius between 68 and 72
      // world px and the alpha between 0.35 and 0.75. The ring therefore stays outside the own
      // tank's ring.
      draw->AddCircle(ImVec2(centre.x, centre.y), (own_ring_radius + 6.0f + 4.0f * pulse) * scale,
                      to_imgui(Color{0.7f, 0.9f, 1.0f, 0.35f + 0.4f * pulse}), 48, 3.0f);
    }
    // The lift is added in world space before projecting, so the gap above the tank shrinks with
    // the tank when zoomed out.
    const glm::vec2 top = world_to_screen(to_clip, size, at + glm::vec2(0.0f, label_lift));
    const HealthBar bar = health_bar(tank.condition, *game.rules);
    // Screen y grows downwards: the bar hangs 7 px below `top`, and the name ends 2 px above it.
    const ImVec2 lo(top.x - bar_width / 2, top.y), hi(top.x + bar_width / 2, top.y + bar_height);
    draw->AddRectFilled(lo, hi, IM_COL32(0, 0, 0, 160));
    draw->AddRectFilled(lo, ImVec2(lo.x + bar_width * bar.share, hi.y), to_imgui(bar.color));
    draw->AddRect(lo, hi, IM_COL32(255, 255, 255, 90));
    const std::string name = game.name_of(tank.player);
    const ImVec2 text = ImGui::CalcTextSize(name.c_str());
    const ImVec2 text_at(top.x - text.x / 2, top.y - text.y - 2.0f);
    // The dark copy, one pixel right and down, is drawn first so that the white text lies over it.
    draw->AddText(ImVec2(text_at.x + 1, text_at.y + 1), IM_COL32(0, 0, 0, 200), name.c_str());
    // White reads on the dark ground whatever the player's colour: the tank carries that.
    draw->AddText(text_at, IM_COL32(255, 255, 255, 255), name.c_str());
  }
}

// One `now` serves the feed, the roster and the countdown, so their ages agree within a frame.
// Each window is opened only when it has something to say, which avoids empty boxes.
void draw_game_text(World& world) {
  if (!game_on(world) || !ImGui::GetCurrentContext()) return;
  const ArenaGame& game = world.resource<ArenaGame>();
  const uint8_t own = world.resource<ArenaConnection>().player;
  const Instant now = Clock::now();
  const ImVec2 display = ImGui::GetIO().DisplaySize;

  // Top right, below the F3 overlay when it shows.
  const OverlayState* overlay = world.get_resource<OverlayState>();
  // The feed starts at 10 px from the top, or at 310 while the overlay is visible.
  const float feed_top = margin + (overlay && overlay->visible ? 300.0f : 0.0f);
  const std::vector<FeedLine> feed = kill_feed(game, own, now);
  if (!feed.empty()) {
    // The pivot (1, 0) pins the top right corner, so longer lines grow to the left and more lines
    // grow downwards.
    ImGui::SetNextWindowPos(ImVec2(display.x - margin, feed_top), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.35f);
    if (ImGui::Begin("Kill feed", nullptr, quiet_window))
      for (const FeedLine& line : feed) text_line(line);
    ImGui::End();
  }
  // Who came and went: low in the middle, out of the fight's way.
  const std::vector<FeedLine> roster = roster_lines(game, own, now);
  if (!roster.empty()) {
    // The pivot (0.5, 1) pins the bottom edge 60 px above the screen's, so added lines push
    // upwards.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y - 60.0f), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.35f);
    if (ImGui::Begin("Players coming and going", nullptr, quiet_window))
      for (const FeedLine& line : roster) text_line(line);
    ImGui::End();
  }
  const GameView& view = world.resource<GameView>();
  // Set by update_game_view while the own tank is down, and needed below as the start of the
  // countdown.
  if (view.own_destroyed_at) {
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.2f), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.6f);
    if (ImGui::Begin("Destroyed", nullptr, quiet_window))
      ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.35f, 1.0f), "%s",
                         destroyed_line(game, own, *view.own_destroyed_at, now).c_str());
    ImGui::End();
  }
  if (world.resource<ButtonInput<KeyCode>>().pressed(KeyCode::tab)) draw_scoreboard(game, own, display);
}

void ArenaHudPlugin::build(App& app) const {
  add_game_view(app);
  if (!windowed) return;
  // Ordered after the view so that a tank destroyed this frame gets its line in the same frame.
  app.add_system(Stage::update, "draw_game_text", draw_game_text)
      .after("update_game_view")
      .reads<ArenaGame, ArenaConnection, RemoteFields, GameView, OverlayState, ButtonInput<KeyCode>>();
  // Once the camera has moved and the tanks are where they are drawn.
  app.add_system(Stage::post_update, "draw_tank_labels", draw_tank_labels)
      .after(CameraSet::follow)
      .after(ArenaClientSet::record)
      .after(TransformSet::propagate)
      .reads<ArenaGame, ArenaConnection, RemoteFields, GameView, Window, MainCamera, OrthographicProjection,
             GlobalTransform>();
}

}  // namespace zk
