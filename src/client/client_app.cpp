#include "client/client_app.h"

#include "arena/arena.h"
#include "arena_client/arena_client.h"
#include "arena_hud/hud.h"
#include "assets/assets.h"
#include "audio/plugin.h"
#include "camera/camera.h"
#include "client/player_window.h"
#include "client/spawn_tanks.h"
#include "colors/entity_color.h"
#include "combat/plugin.h"
#include "debug_ui_imgui/client_debug_ui.h"
#include "debug_ui_imgui/overlay.h"
#include "engine/app.h"
#include "engine/input.h"
#include "engine/window.h"
#include "gui/gui_plugin.h"
#include "messages/messages.h"
#include "networking/client_plugin.h"
#include "networking/heartbeat.h"
#include "networking/network_plugin.h"
#include "networking/packet_systems.h"
#include "particles/particles.h"
#include "physics/plugin.h"
#include "platform/default_plugins.h"
#include "settings/player_profile.h"
#include "tank/plugin.h"
#include "ui/world_ui.h"
#include "updater/updater_plugin.h"
#include "weapons/gun.h"
#include "weapons/plugin.h"
#include "weapons/turret.h"
#include "window/window_plugin.h"

namespace zk {

namespace {

// The plugins above do not know each other; where one reads what another writes
// in the same stage, the order is stated here, by the sets they publish, rather
// than left to add_plugin order.
void order_across_plugins(App& app) {
  // The cursor's world position first, so that what aims at it this frame aims
  // through the camera that was drawn last.
  app.configure_set(Stage::update, CameraSet::mouse).before(WeaponSet::aim).before(UiSet::panels);
  // Tanks open and close their drift emitters before the emitters spawn.
  app.configure_set(Stage::update, TankSet::drift).before(ParticleSet::spawn);
  // Bullets take the gun's colour of this frame; smoke a gun asks for spawns next
  // frame, as the particles of this frame have already spawned.
  app.configure_set(Stage::update, WeaponSet::fire).after(ColorSet::hue).after(ParticleSet::spawn);
}

}  // namespace

Result<void> assemble_client(App& app, const ClientOptions& options) {
  app.insert_resource(Msaa{1});
  app.insert_resource(ClearColor{Color{0.08f, 0.09f, 0.16f, 1.0f}});
  // The rest of the window's settings (1280 x 720, resizable, ...) are the engine's defaults.
  WindowSettings window;
  window.title = window_title;
  window.present_mode = PresentMode::fifo;
  window.mode = WindowMode::windowed;
  app.insert_resource(window);
  if (options.headless) {
    app.add_plugin(HeadlessPlugins{});
  } else {
    app.add_plugin(DefaultPlugins{});
    app.add_plugin(GuiPlugin{});
  }
  // No window: run() reports it; a socket would only be opened for nothing.
  if (app.failed()) return {};
  app.add_plugin(UpdaterPlugin{options.updater.value_or(default_updater_settings())});
  auto client = ClientPlugin<ServerMessage>::make();
  if (!client) return Error{"cannot start: " + client.error().message};
  app.add_plugin(std::move(client).value());
  app.add_plugin(ClientHeartbeatPlugin{});
  app.add_plugin(PhysicsPlugin{100.0f});
  // The window needs an ImGui context, which only the windowed client has.
  if (!options.headless) {
    // The window shows what the updater said this frame; a Connect pressed this
    // frame leaves after this frame's heartbeat, in the order both were written.
    ClientDebugUi debug_ui;
    if (options.game_version) debug_ui.state.running_version = *options.game_version;
    app.add_system(Stage::update, "client_debug_ui", std::move(debug_ui))
        .after(UpdaterSet::listen)
        .after(NetSet::heartbeat)
        // Both change ConnectedServer: a Connect or Disconnect pressed is the arena's to act on this frame.
        .before(ArenaClientSet::receive)
        .reads<Window>()
        .writes<ConnectedServer, UpdateResource, Events<NetworkPacket>>();
    app.add_plugin(OverlayPlugin{});
    // The overlay shows the connection as the window left it.
    app.order_system(Stage::update, "overlay_system").after("client_debug_ui");
  }
  app.add_system(Stage::update, "debug_tick", DebugTick{})
      .reads<Events<ReceivedPacket<ServerMessage>>, ConnectedServer>();
  app.add_plugin(NetworkPluginBuilder(TankPlugin{}, NetworkEnvironment::client()));
  app.add_plugin(ParticleEffectsPlugin{});
  app.add_plugin(EntityColorPlugin{});
  app.add_plugin(NetworkPluginBuilder(WeaponsPlugin{}, NetworkEnvironment::client()));
  // Its client half only declares the fields the server's rules fill in.
  app.add_plugin(NetworkPluginBuilder(CombatPlugin{}, NetworkEnvironment::client()));
  app.add_plugin(CameraPlugin{});
  app.add_plugin(WorldUIPlugin{});
  // After the tank, weapons and combat plugins: it reads their replicated kinds.
  app.add_plugin(ArenaClientPlugin{spawn_tanks});
  // The game's picture while joined to a game server; its text only in a window.
  app.add_plugin(ArenaHudPlugin{.windowed = !options.headless});
  // The kill feed moves below the F3 overlay as the overlay's key left it this frame.
  if (!options.headless) app.order_system(Stage::update, "draw_game_text").after("overlay_system");
  // The server's words printed as they came, before the arena acts on them (a
  // farewell then ends the connection, and says so after it).
  app.order_system(Stage::update, "debug_tick").before(ArenaClientSet::receive);
  // Headless, the cues are still made (tests hear them as events), but no sound
  // card is opened: a test machine or a server has none, and must not wait for one.
  AudioPlugin audio;
  audio.open_device = !options.headless;
  app.add_plugin(audio);
  // The name the joins carry, as the player left it last time.
  app.insert_resource(load_player_profile(settings_path()));
  if (!options.headless)
    app.add_system(Stage::update, "player_window", player_window)
        .before(ArenaClientSet::receive)
        .writes<AudioControls, PlayerProfile>();
  app.add_startup_system("spawn_tanks", spawn_tanks).writes<AssetServer>();
  app.add_startup_system("spawn_arena", spawn_arena).after(spawn_tanks).writes<AssetServer, PhysicsConfig>();
  app.add_system(Stage::update, "close_on_escape", close_on_escape)
      .reads<ButtonInput<KeyCode>>()
      .writes<Events<AppExit>>();
  order_across_plugins(app);
  return {};
}

}  // namespace zk
