#include "render/detail/sprite_batch.h"

#include "assets/assets.h"
#include "assets/sprite.h"
#include "base/fatal.h"
#include "engine/camera.h"
#include "engine/hierarchy.h"
#include "engine/transform.h"
#include "engine/world.h"

#include <algorithm>

namespace zk {

namespace {

// Every hidden entity and everything below it, flagged by entity index; left empty
// when nothing is hidden, so most frames skip the check altogether. Walking down
// from the few hidden entities costs far less than walking up from every sprite.
// A child counts only while its Parent names this entity, as the upward walk would.
void mark_hidden(World& world, std::vector<uint8_t>& hidden, std::vector<Entity>& stack) {
  hidden.clear();
  Pool<Visibility>& pool = world.pool<Visibility>();
  const Entity* entities = pool.entities().data();
  const Visibility* visibility = pool.components().data();
  for (size_t i = 0, n = pool.size(); i < n; ++i) {
    if (visibility[i].visible) continue;
    stack.push_back(entities[i]);
    while (!stack.empty()) {
      const Entity e = stack.back();
      stack.pop_back();
      if (e.index >= hidden.size()) hidden.resize(e.index + 1, 0);
      if (hidden[e.index]) continue;  // met before, through another hidden ancestor
      hidden[e.index] = 1;
      if (const Children* children = world.get<Children>(e))
        for (Entity child : children->list)
          if (world.parent_of(child) == e) stack.push_back(child);
    }
  }
}

// In the entity's local frame the quad spans (−anchor ± 0.5) × size, then the
// entity's world transform applies.
inline void place(glm::vec2* corners, const glm::mat4& m, glm::vec2 size, glm::vec2 anchor) {
  const glm::vec2 origin(m[3]);
  const glm::vec2 ax(m[0]);
  const glm::vec2 ay(m[1]);
  const glm::vec2 lo = (-anchor - 0.5f) * size;
  const glm::vec2 hi = (-anchor + 0.5f) * size;
  corners[0] = origin + ax * lo.x + ay * lo.y;
  corners[1] = origin + ax * hi.x + ay * lo.y;
  corners[2] = origin + ax * hi.x + ay * hi.y;
  corners[3] = origin + ax * lo.x + ay * hi.y;
}

// A quad's uv: a whole image's, flipped by these bits, or with this bit set an
// atlas tile's, by its place in the build's tile list.
constexpr uint32_t uv_flip_x = 1;
constexpr uint32_t uv_flip_y = 2;
constexpr uint32_t uv_tile = 0x80000000u;

}  // namespace

std::optional<glm::mat4> camera_view_projection(World& world, glm::vec2 window_size) {
  std::optional<glm::mat4> found;
  world.view<const Camera, const OrthographicProjection>().each(
      [&](Entity e, const Camera& cam, const OrthographicProjection& proj) {
        if (!cam.is_active) return;
        ZK_ASSERT(!found, "the renderer found more than one active camera");
        glm::mat4 camera_world(1.0f);
        const Transform* local = world.get<Transform>(e);
        const GlobalTransform* global = world.get<GlobalTransform>(e);
        if (local && !world.has<Parent>(e)) camera_world = local->matrix();
        else if (global) camera_world = global->matrix;
        found = proj.matrix(window_size) * glm::inverse(camera_world);
      });
  return found;
}

const SpriteBatch& SpriteBatcher::build(World& world, glm::vec2 window_size) {
  batch_.runs.clear();
  auto vp = camera_view_projection(world, window_size);
  batch_.has_camera = vp.has_value();
  batch_.view_projection = vp.value_or(glm::mat4(1.0f));
  const AssetServer* assets = world.get_resource<AssetServer>();
  if (!batch_.has_camera) {
    batch_.vertices.clear();
    return batch_;
  }
  mark_hidden(world, hidden_, hidden_stack_);

  // Room for every candidate up front: the loops below write by position, with no
  // growth check per sprite. The buffers only ever grow, so a warm build constructs
  // nothing.
  const TextureAtlases* atlases = world.get_resource<TextureAtlases>();
  const size_t most = world.pool<Sprite>().size() + (atlases ? world.pool<AtlasSprite>().size() : 0);
  if (quads_.size() < most) quads_.resize(most);
  if (keys_.size() < most) keys_.resize(most);
  Quad* const quads = quads_.data();
  DepthKey* const keys = keys_.data();
  uint32_t count = 0;

  // Every image is looked up once per build, before the walk: the loops then make
  // no calls, so what they read of the pools stays in registers.
  const size_t image_slots = assets ? assets->image_count() + 1 : 0;
  images_.resize(image_slots);
  for (uint32_t id = 0; id < image_slots; ++id) images_[id] = assets->get(ImageHandle{id});
  const Image* const* const images = images_.data();
  auto image_of = [images, image_slots](ImageHandle h) -> const Image* {
    return h.id < image_slots ? images[h.id] : nullptr;
  };
  const uint8_t* const hidden = hidden_.data();
  const size_t hidden_size = hidden_.size();
  auto is_hidden = [hidden, hidden_size](Entity e) { return e.index < hidden_size && hidden[e.index]; };
  Pool<GlobalTransform>& globals = world.pool<GlobalTransform>();
  // The sprite pool drives the walk, whatever the sizes of the pools: equal depths
  // then always keep the sprites' own order, and the loop is one plain, inlined pass
  // over the components with one probe for each world transform.
  {
    Pool<Sprite>& sprites = world.pool<Sprite>();
    const Entity* entities = sprites.entities().data();
    const Sprite* components = sprites.components().data();
    const size_t n = sprites.size();
    for (size_t i = 0; i < n; ++i) {
      const Sprite& s = components[i];
      glm::vec2 size{1.0f};
      if (s.texture.valid()) {
        const Image* img = image_of(s.texture);
        if (!img) continue;
        size = {float(img->width), float(img->height)};
      }
      const GlobalTransform* g = globals.find(entities[i]);
      if (!g) continue;
      if (is_hidden(entities[i])) continue;
      keys[count] = {depth_bits(g->matrix[3].z), count};
      Quad& q = quads[count++];
      place(q.corners, g->matrix, s.custom_size.value_or(size), s.anchor);
      q.color = s.color;
      q.texture = s.texture.id;
      q.uv = (s.flip_x ? uv_flip_x : 0u) | (s.flip_y ? uv_flip_y : 0u);
    }
  }

  tiles_.clear();
  if (atlases) {
    Pool<AtlasSprite>& sprites = world.pool<AtlasSprite>();
    const Entity* entities = sprites.entities().data();
    const AtlasSprite* components = sprites.components().data();
    const size_t n = sprites.size();
    for (size_t i = 0; i < n; ++i) {
      const AtlasSprite& s = components[i];
      const GlobalTransform* g = globals.find(entities[i]);
      if (!g) continue;
      const TextureAtlas* atlas = atlases->get(s.atlas);
      if (!atlas) continue;
      const Image* img = image_of(atlas->texture);
      if (!img || img->width <= 0 || img->height <= 0) continue;
      ZK_ASSERT(s.index < atlas->textures.size(), "atlas sprite index {} is outside its atlas of {} tiles", s.index,
                atlas->textures.size());
      if (is_hidden(entities[i])) continue;
      const AtlasRect& r = atlas->textures[s.index];
      const glm::vec2 image_size{float(img->width), float(img->height)};
      keys[count] = {depth_bits(g->matrix[3].z), count};
      Quad& q = quads[count++];
      place(q.corners, g->matrix, s.custom_size.value_or(r.max - r.min), s.anchor);
      q.color = s.color;
      q.texture = atlas->texture.id;
      q.uv = uv_tile | static_cast<uint32_t>(tiles_.size());
      Tile& tile = tiles_.emplace_back(Tile{r.min / image_size, r.max / image_size});
      if (s.flip_x) std::swap(tile.uv_min.x, tile.uv_max.x);
      if (s.flip_y) std::swap(tile.uv_min.y, tile.uv_max.y);
    }
  }

  depth_order({keys, count}, sort_scratch_, order_);

  // The vertices are written in drawing order, each quad read from where it was
  // collected: a gather from a few runs of quads (one per depth), and one stream of
  // whole-line writes, the larger of the two. Every vertex is written, so resizing a
  // warm buffer constructs nothing.
  const size_t n = count;
  batch_.vertices.resize(n * 4);
  sorted_textures_.resize(n);
  SpriteVertex* v = batch_.vertices.data();
  const uint32_t* const order = order_.data();
  uint32_t* const textures = sorted_textures_.data();
  for (size_t at = 0; at < n; ++at, v += 4) {
    const Quad& q = quads[order[at]];
    glm::vec2 uv_min, uv_max;
    if (q.uv & uv_tile) [[unlikely]] {
      const Tile& tile = tiles_[q.uv & ~uv_tile];
      uv_min = tile.uv_min;
      uv_max = tile.uv_max;
    } else {
      uv_min = {q.uv & uv_flip_x ? 1.0f : 0.0f, q.uv & uv_flip_y ? 1.0f : 0.0f};
      uv_max = {1.0f - uv_min.x, 1.0f - uv_min.y};
    }
    // Bottom of the quad shows the bottom of the image (uv y grows downwards).
    v[0] = {q.corners[0], {uv_min.x, uv_max.y}, q.color};
    v[1] = {q.corners[1], {uv_max.x, uv_max.y}, q.color};
    v[2] = {q.corners[2], {uv_max.x, uv_min.y}, q.color};
    v[3] = {q.corners[3], {uv_min.x, uv_min.y}, q.color};
    textures[at] = q.texture;
  }
  for (size_t start = 0, i = 0; start < n; start = i) {
    const uint32_t texture = sorted_textures_[start];
    for (i = start + 1; i < n && sorted_textures_[i] == texture; ++i) {
    }
    batch_.runs.push_back({ImageHandle{texture}, static_cast<uint32_t>(start), static_cast<uint32_t>(i - start)});
  }
  return batch_;
}

}  // namespace zk
