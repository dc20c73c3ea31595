// Assets: PNG images loaded asynchronously by path relative to the assets folder, and
// texture atlases cut from them.
//
//   ImageHandle h = world.resource<AssetServer>().load("misc/circle.png");  // usable at once
//   const Image* img = server.get(h);   // null until loaded (or when the load failed)
//
// Decoding runs on a worker thread; `asset_poll_system` (First stage) takes finished
// images in on the main thread, where the renderer uploads them. One handle per path.
#pragma once

#include "assets/handles.h"
#include "engine/fwd.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // row by row from the top, 4 bytes a pixel, sRGB
};

enum class LoadState { not_loaded, loading, loaded, failed };

class AssetServer {
 public:
  // Images are looked up below `root`.
  explicit AssetServer(std::filesystem::path root);
  AssetServer(AssetServer&&) noexcept;
  AssetServer& operator=(AssetServer&&) noexcept;
  ~AssetServer();

  // The handle for `path`, queuing its load on first request.
  ImageHandle load(std::string_view path);
  LoadState state(ImageHandle h) const;
  const Image* get(ImageHandle h) const;
  const std::string& path(ImageHandle h) const;
  size_t image_count() const;
  // Requested images not yet taken in by poll() (loading on the worker, or done there).
  size_t loading_count() const;

  // Main thread: takes in finished loads; returns the handles that became loaded.
  std::vector<ImageHandle> poll();
  // Waits until nothing is loading (tests, tools).
  void wait_all();

  const std::filesystem::path& root() const;
  // `share/zarnok/` of an installed copy (`<prefix>/bin/` holds the executable),
  // else `assets/` next to the executable, else the source tree's `assets/`.
  static std::filesystem::path default_root();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Loaded images that the main thread has taken in this frame (for GPU upload).
struct NewlyLoadedImages {
  std::vector<ImageHandle> handles;
};

void asset_poll_system(World& world);

struct AtlasRect {
  glm::vec2 min{0.0f};  // pixels, from the image's top-left
  glm::vec2 max{0.0f};
};

struct TextureAtlas {
  ImageHandle texture;
  glm::vec2 size{0.0f};  // the whole image, pixels
  std::vector<AtlasRect> textures;

  // Tiles of `tile` pixels, `columns` × `rows`, row by row from the top-left.
  static TextureAtlas from_grid(ImageHandle texture, glm::vec2 tile, uint32_t columns, uint32_t rows);
};

// The engine's collection of texture atlases.
class TextureAtlases {
 public:
  AtlasHandle add(TextureAtlas atlas);
  const TextureAtlas* get(AtlasHandle h) const;

 private:
  std::vector<TextureAtlas> atlases_;
};

}  // namespace zk
