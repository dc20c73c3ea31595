// zarnok-engine-demo: a small windowed scene on the real platform layer, for the
// real-window tests (not installed). It prints what the tests check:
//   "sprites ready"          once the sprite image has loaded
//   "cursor X Y" / "cursor none"   whenever the Window's cursor position changes
//   "fps N"                  frames drawn in each whole second
// W / S move the camera up / down; Escape quits.
// `--assets DIR` points it at a test's own images instead of the game's assets.
// `--leak N` loses N bytes once the window is up, so a test can show that the
// sanitizer runs' leak check sees a leak in a windowed child.
#include "assets/assets.h"
#include "assets/sprite.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/window.h"
#include "gui/gui_plugin.h"
#include "platform/default_plugins.h"
#include "window/window_plugin.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using namespace zk;

struct DemoHandles {
  ImageHandle rectangle;
  bool announced = false;
  std::optional<glm::vec2> last_cursor;
  bool cursor_known = false;
  double second_start = 0.0;
  int frames = 0;
  int last_fps = 0;
};

void spawn_scene(World& world) {
  auto& assets = world.resource<AssetServer>();
  auto& demo = world.resource<DemoHandles>();
  demo.rectangle = assets.load("misc/rectangle.png");
  ImageHandle nine = assets.load("ui/ui-nine-slice.png");
  AtlasHandle atlas = world.resource<TextureAtlases>().add(TextureAtlas::from_grid(nine, {256, 256}, 3, 3));

  Commands cmd = world.commands();
  cmd.spawn(Camera{}, OrthographicProjection{}, Transform::from_xyz(0, 0, 999.9f), GlobalTransform{}, Visibility{});
  auto square = [&](Color c, float x, float y, float z) {
    Sprite s;
    s.color = c;
    s.custom_size = glm::vec2{200, 200};
    s.texture = demo.rectangle;
    cmd.spawn(s, Transform::from_xyz(x, y, z), GlobalTransform{});
  };
  square(Color::rgb(1, 0, 0), 0, 0, 1);      // red, centred
  square(Color::rgb(0, 1, 0), 100, 100, 2);  // green, over red's top-right quarter
  square(Color::rgb(0, 0, 1), -500, 0, 0);   // blue, on the left
  Sprite plain;                              // no image: a plain yellow rectangle
  plain.color = Color::rgb(1, 1, 0);
  plain.custom_size = glm::vec2{300, 60};
  plain.anchor = {-0.5f, 0.0f};  // left edge on the origin
  cmd.spawn(plain, Transform::from_xyz(-600, 350, 0), GlobalTransform{});
  for (uint32_t i = 0; i < 9; ++i) {  // a nine-slice tile grid on the right
    AtlasSprite tile;
    tile.atlas = atlas;
    tile.index = i;
    tile.custom_size = glm::vec2{90, 90};
    cmd.spawn(tile, Transform::from_xyz(500 + 100 * float(i % 3), 100 - 100 * float(i / 3), 0), GlobalTransform{});
  }
}

// The only pointer is overwritten through a volatile, so the allocation stays
// and nothing refers to it.
void leak_on_purpose(size_t bytes) {
  static char* volatile last = nullptr;
  last = static_cast<char*>(std::malloc(bytes));
  if (last) std::memset(last, 0x5a, bytes);
  last = nullptr;
}

void move_camera(World& world) {
  const auto& keys = world.resource<ButtonInput<KeyCode>>();
  float dy = (keys.pressed(KeyCode::w) ? 1.0f : 0.0f) - (keys.pressed(KeyCode::s) ? 1.0f : 0.0f);
  if (dy == 0.0f) return;
  float step = 300.0f * world.resource<Time>().delta_seconds();
  for (auto [e, cam, t] : world.view<const Camera, Transform>()) t.translation.y += dy * step;
}

void report(World& world) {
  auto& demo = world.resource<DemoHandles>();
  if (!demo.announced && world.resource<AssetServer>().get(demo.rectangle)) {
    demo.announced = true;
    std::printf("sprites ready\n");
  }
  const auto& cursor = world.resource<Window>().cursor_position;
  if (!demo.cursor_known || cursor != demo.last_cursor) {
    demo.cursor_known = true;
    demo.last_cursor = cursor;
    if (cursor) std::printf("cursor %.1f %.1f\n", double(cursor->x), double(cursor->y));
    else std::printf("cursor none\n");
  }
  double now = world.resource<Time>().elapsed_seconds();
  ++demo.frames;
  if (now - demo.second_start >= 1.0) {
    demo.last_fps = demo.frames;
    std::printf("fps %d\n", demo.frames);
    demo.frames = 0;
    demo.second_start = now;
  }
  std::fflush(stdout);
}

void gui(World& world) {
  ImGui::SetNextWindowPos(ImVec2(980, 600), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(200, 70), ImGuiCond_Always);
  ImGui::Begin("Engine demo");
  ImGui::Text("fps %d", world.resource<DemoHandles>().last_fps);
  ImGui::End();
}

}  // namespace

int main(int argc, char** argv) {
  App app;
  size_t leak_bytes = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--assets") == 0) app.insert_resource(AssetServer(argv[i + 1]));
    if (std::strcmp(argv[i], "--leak") == 0) leak_bytes = std::strtoul(argv[i + 1], nullptr, 10);
  }
  app.insert_resource(Msaa{1});
  app.insert_resource(ClearColor{Color::rgb(0.08f, 0.09f, 0.16f)});
  WindowSettings settings;
  settings.title = "Zarnok (engine demo)";
  app.insert_resource(settings);
  app.insert_resource(DemoHandles{});
  app.add_plugin(DefaultPlugins{});
  app.add_plugin(GuiPlugin{});
  app.add_startup_system("spawn_scene", spawn_scene);
  if (leak_bytes > 0) app.add_startup_system("leak_on_purpose", [leak_bytes](World&) { leak_on_purpose(leak_bytes); });
  app.add_system(Stage::update, "move_camera", move_camera);
  app.add_system(Stage::update, "report", report);
  app.add_system(Stage::update, "gui", gui);
  app.add_system(Stage::update, "close_on_escape", close_on_escape);
  Result<int> ran = app.run();
  if (!ran) {
    std::fprintf(stderr, "zarnok: %s\n", ran.error().message.c_str());
    return 1;
  }
  return *ran;
}
