#include "render/render_plugin.h"

#include "assets/assets.h"
#include "assets/sprite.h"
#include "base/log.h"
#include "engine/camera.h"
#include "engine/transform.h"
#include "engine/window.h"
#include "render/detail/gl_sprite_renderer.h"
#include "render/detail/sprite_batch.h"
#include "window/window_backend.h"
#include "window/window_plugin.h"

#include <GL/glew.h>

#include <fmt/core.h>

#include <memory>

namespace zk {

namespace {

// Loads GL functions for the window's context; without GL 3.3 nothing can be drawn.
Result<void> load_gl() {
  glewExperimental = GL_TRUE;  // core profiles need it for the 3.x entry points
  GLenum err = glewInit();
  // GLEW probes an extension string core profiles no longer have; clear that error.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (err != GLEW_OK || !GLEW_VERSION_3_3) {
    const char* cause = err != GLEW_OK ? reinterpret_cast<const char*>(glewGetErrorString(err)) : "version too old";
    return Error{fmt::format("cannot open a window: OpenGL 3.3 is not available ({})", cause)};
  }
  log::info("render: {} on {}", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
            reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  return {};
}

struct RenderState {
  SpriteBatcher batcher;
  std::unique_ptr<GlSpriteRenderer> gl;
};

}  // namespace

void RenderPlugin::needs(Prerequisites& p) const { p.plugin<WindowPlugin>().resource<WindowBackend>(); }

void RenderPlugin::build(App& app) {
  World& world = app.world();
  WindowBackend& backend = world.resource<WindowBackend>();
  if (Result<void> gl = load_gl(); !gl) {
    app.fail(gl.error());
    return;
  }
  world.init_resource<RenderHooks>();
  world.init_resource<ClearColor>();

  auto state = std::make_shared<RenderState>();
  state->gl = std::make_unique<GlSpriteRenderer>();
  // GPU objects go while the context is still alive, whatever order the world dies in.
  backend.add_before_close(DrawLayer::sprites, [state] {
    if (state->gl) state->gl->release();
    state->gl.reset();
  });

  app.add_system(Stage::last, "render_system",
                 [state](World& w) {
                   // Reads the sprites, camera, Window, ClearColor, AssetServer, NewlyLoadedImages;
                   // draws into the window's back buffer; runs RenderHooks::after_sprites.
                   if (!state->gl) return;
                   const AssetServer* assets = w.get_resource<AssetServer>();
                   if (const auto* fresh = w.get_resource<NewlyLoadedImages>(); fresh && assets)
                     for (ImageHandle h : fresh->handles) state->gl->upload(*assets, h);
                   const Window* window = w.get_resource<Window>();
                   const glm::vec2 logical = window ? window->size() : glm::vec2(0.0f);
                   const SpriteBatch& batch = state->batcher.build(w, logical);
                   const WindowBackend* backend_now = w.get_resource<WindowBackend>();
                   const glm::ivec2 drawable = backend_now ? backend_now->drawable_size() : glm::ivec2(logical);
                   state->gl->draw(batch, assets, drawable, w.resource<ClearColor>().color);
                   for (const auto& hook : w.resource<RenderHooks>().after_sprites) hook();
                 })
      .in_set(RenderSet::draw)
      .at_end()
      .reads<AssetServer, NewlyLoadedImages, Window, WindowBackend, ClearColor, RenderHooks, Sprite, AtlasSprite,
             GlobalTransform, Camera, OrthographicProjection, Visibility>();
}

}  // namespace zk
