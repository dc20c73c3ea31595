/*
 * Loads images on one worker thread and keeps their state in tables indexed by handle id. A first
 * load() fills a slot and queues a request; the worker answers with pixels or an error, and poll()
 * or wait_all() stores that answer in the slot. The worker touches only the two channels, so the
 * tables need no lock but belong to the thread that calls the server. Atlases are plain
 * rectangles, computed without waiting for their image.
 */
#include "assets/assets.h"

#include "base/channel.h"
#include "base/executable_path.h"
#include "base/fatal.h"
#include "base/log.h"
#include "engine/world.h"

#include <stb/stb_image.h>

#include <thread>
#include <unordered_map>

namespace zk {

namespace {

struct Request {
  uint32_t id;
  std::filesystem::path file;
};

struct Result {
  uint32_t id;
  bool ok;
  Image image;
  std::string error;
};

Result decode(const Request& r) {
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load(r.file.c_str(), &w, &h, &n, 4);
  if (!px) return {r.id, false, {}, stbi_failure_reason() ? stbi_failure_reason() : "unknown error"};
  Result res{r.id, true, Image{w, h, {}}, {}};
  // stbi_load was asked for 4 channels, so the buffer holds 4 bytes a pixel whatever the file had.
  // Widening to size_t first keeps the product from overflowing int.
  res.image.rgba.assign(px, px + size_t(w) * size_t(h) * 4);
  stbi_image_free(px);
  return res;
}

}  // namespace

struct AssetServer::Impl {
  std::filesystem::path root;
  std::unordered_map<std::string, uint32_t> by_path;
  // Slot 0 of paths, states and images stands for "no image", so a handle's id indexes all three
  // directly. They must grow together.
  std::vector<std::string> paths{""};
  std::vector<LoadState> states{LoadState::not_loaded};
  std::vector<Image> images{Image{}};
  size_t pending = 0;
  Sender<Request> requests;
  Receiver<Result> results;
  std::thread worker;

  explicit Impl(std::filesystem::path r) : root(std::move(r)) {
    auto [req_tx, req_rx] = channel<Request>();
    auto [res_tx, res_rx] = channel<Result>();
    requests = std::move(req_tx);
    results = std::move(res_rx);
    // The worker ends when the server (the only request sender) goes away.
    worker = std::thread([rx = std::move(req_rx), tx = std::move(res_tx)] {
      while (auto req = rx.recv()) tx.send(decode(*req));
    });
  }
  // Dropping the only request sender ends the worker's recv() loop, but only once the requests
  // still queued are decoded. Without it join() would wait forever.
  ~Impl() {
    requests = Sender<Request>();
    if (worker.joinable()) worker.join();
  }

  void take(Result r) {
    --pending;
    if (r.ok) {
      images[r.id] = std::move(r.image);
      states[r.id] = LoadState::loaded;
    } else {
      states[r.id] = LoadState::failed;
      log::error("assets: could not load \"{}\": {}", paths[r.id], r.error);
    }
  }
};

AssetServer::AssetServer(std::filesystem::path root) : impl_(std::make_unique<Impl>(std::move(root))) {}
AssetServer::AssetServer(AssetServer&&) noexcept = default;
AssetServer& AssetServer::operator=(AssetServer&&) noexcept = default;
AssetServer::~AssetServer() = default;

ImageHandle AssetServer::load(std::string_view path) {
  auto it = impl_->by_path.find(std::string(path));
  if (it != impl_->by_path.end()) return {it->second};
  // The index the new entries are about to take: 1 for the first image, as slot 0 is filled.
  auto id = static_cast<uint32_t>(impl_->paths.size());
  impl_->by_path.emplace(std::string(path), id);
  impl_->paths.emplace_back(path);
  impl_->states.push_back(LoadState::loading);
  impl_->images.emplace_back();
  ++impl_->pending;
  impl_->requests.send({id, impl_->root / std::string(path)});
  return {id};
}

LoadState AssetServer::state(ImageHandle h) const {
  return h.id < impl_->states.size() ? impl_->states[h.id] : LoadState::not_loaded;
}

// The pointer leads into a vector that load() grows, so don't keep it across a load() of a new
// path.
const Image* AssetServer::get(ImageHandle h) const {
  return state(h) == LoadState::loaded ? &impl_->images[h.id] : nullptr;
}

const std::string& AssetServer::path(ImageHandle h) const {
  ZK_ASSERT(h.id < impl_->paths.size(), "unknown image handle {}", h.id);
  return impl_->paths[h.id];
}

size_t AssetServer::image_count() const { return impl_->paths.size() - 1; }

size_t AssetServer::loading_count() const { return impl_->pending; }

// Failed loads are logged and marked but not returned. Images taken in by wait_all() never show up
// here, since each result is received once.
std::vector<ImageHandle> AssetServer::poll() {
  std::vector<ImageHandle> loaded;
  while (auto r = impl_->results.try_recv()) {
    uint32_t id = r.value->id;
    bool ok = r.value->ok;
    impl_->take(std::move(*r.value));
    if (ok) loaded.push_back({id});
  }
  return loaded;
}

void AssetServer::wait_all() {
  while (impl_->pending > 0) {
    auto r = impl_->results.recv();
    // No more results can come once the worker is gone, so waiting on would loop forever.
    if (!r) break;
    impl_->take(std::move(*r));
  }
}

const std::filesystem::path& AssetServer::root() const { return impl_->root; }

std::filesystem::path AssetServer::default_root() {
  if (auto exe = executable_path()) {
    // An installed copy: bin/zarnok beside share/zarnok, wherever the prefix is.
    if (auto data = installed_data_dir(*exe)) return *data;
    // With an error code, a path that can't be examined counts as absent instead of throwing.
    std::error_code ec;
    auto beside = exe->parent_path() / "assets";
    if (std::filesystem::is_directory(beside, ec)) return beside;
  }
#ifdef ZARNOK_SOURCE_ASSETS
  return ZARNOK_SOURCE_ASSETS;
#else
  return "assets";
#endif
}

void asset_poll_system(World& world) {
  auto& server = world.resource<AssetServer>();
  world.init_resource<NewlyLoadedImages>().handles = server.poll();
}

// Tile index is r × columns + c: with 16 × 16 tiles in 3 columns, index 4 is row 1, column 1, from
// (16, 16) to (32, 32).
TextureAtlas TextureAtlas::from_grid(ImageHandle texture, glm::vec2 tile, uint32_t columns, uint32_t rows) {
  TextureAtlas a;
  a.texture = texture;
  a.size = {tile.x * float(columns), tile.y * float(rows)};
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < columns; ++c) {
      glm::vec2 min{tile.x * float(c), tile.y * float(r)};
      a.textures.push_back({min, min + tile});
    }
  return a;
}

// The id is the index plus one, which leaves 0 for "no atlas"; get() subtracts it again.
AtlasHandle TextureAtlases::add(TextureAtlas atlas) {
  atlases_.push_back(std::move(atlas));
  return {static_cast<uint32_t>(atlases_.size())};
}

const TextureAtlas* TextureAtlases::get(AtlasHandle h) const {
  return h.id >= 1 && h.id <= atlases_.size() ? &atlases_[h.id - 1] : nullptr;
}

}  // namespace zk
