/*
 * Builds one frame's sprite geometry: a vertex array sorted back to front by z, cut into runs that
 * share a texture. SpriteBatcher::build first finds the active camera and stops early without one.
 * It then gathers a quad and a sort key for each drawable Sprite and AtlasSprite, sorts the keys,
 * and writes four vertices per quad in that order. The returned batch is a member that the next
 * build overwrites, so callers must be done with it by then.
 */
#include "engine/render/sprite_batch.h"

#include "engine/camera.h"
#include "engine/fatal.h"
#include "engine/hierarchy.h"
#include "engine/sprite.h"
#include "engine/transform.h"
#include "engine/world.h"

#include <algorithm>

namespace zk {

namespace {

// Hidden ancestors hide their whole subtree.
bool visible_in_tree(World& world, Entity e) {
  // An entity without Visibility counts as visible. The depth bound ends the walk even if parent
  // links form a loop; reaching it also counts as visible.
  for (int depth = 0; e != null_entity && depth < 1024; ++depth) {
    const Visibility* v = world.get<Visibility>(e);
    if (v && !v->visible) return false;
    e = world.parent_of(e);
  }
  return true;
}

struct Placement {
  glm::vec2 size;
  glm::vec2 anchor;
  bool flip_x, flip_y;
};

template <typename Quad>
void place(Quad& q, const glm::mat4& m, const Placement& p, glm::vec2 uv_min, glm::vec2 uv_max) {
  const glm::vec2 origin(m[3]);
  const glm::vec2 ax(m[0]);
  const glm::vec2 ay(m[1]);
  // The anchor is a fraction of the size measured from the centre, and the corner offsets move
  // against it. For a height of 4, anchor y 0 gives -2 to 2, while -0.5 gives 0 to 4, which puts
  // the origin on the bottom edge.
  const glm::vec2 lo = (-p.anchor - 0.5f) * p.size;
  const glm::vec2 hi = (-p.anchor + 0.5f) * p.size;
  q.corners[0] = origin + ax * lo.x + ay * lo.y;
  q.corners[1] = origin + ax * hi.x + ay * lo.y;
  q.corners[2] = origin + ax * hi.x + ay * hi.y;
  q.corners[3] = origin + ax * lo.x + ay * hi.y;
  // Flipping swaps texture coordinates only, so the corners keep their positions and winding.
  if (p.flip_x) std::swap(uv_min.x, uv_max.x);
  if (p.flip_y) std::swap(uv_min.y, uv_max.y);
  q.uv_min = uv_min;
  q.uv_max = uv_max;
}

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
        // A camera without a parent is placed by its own Transform, so it does not depend on
        // GlobalTransform being current. A child's Transform is relative to its parent, so it
        // needs the global one; with neither, the camera sits at the origin.
        if (local && !world.has<Parent>(e)) camera_world = local->matrix();
        else if (global) camera_world = global->matrix;
        found = proj.matrix(window_size) * glm::inverse(camera_world);
      });
  return found;
}

const SpriteBatch& SpriteBatcher::build(World& world, glm::vec2 window_size) {
  quads_.clear();
  keys_.clear();
  batch_.vertices.clear();
  batch_.runs.clear();
  auto vp = camera_view_projection(world, window_size);
  batch_.has_camera = vp.has_value();
  batch_.view_projection = vp.value_or(glm::mat4(1.0f));
  const AssetServer* assets = world.get_resource<AssetServer>();
  if (!batch_.has_camera) return batch_;

  auto push = [&](float z, const Quad& q) {
    // The key remembers the quad's index, so sorting moves small keys and leaves the quads where
    // they are.
    keys_.push_back({z, static_cast<uint32_t>(quads_.size())});
    quads_.push_back(q);
  };

  world.view<const Sprite, const GlobalTransform>().each(
      [&](Entity e, const Sprite& s, const GlobalTransform& g) {
        glm::vec2 size{1.0f};
        if (s.texture.valid()) {
          const Image* img = assets ? assets->get(s.texture) : nullptr;
          // A sprite whose image cannot be found is left out, even if it has a custom size.
          if (!img) return;
          size = {float(img->width), float(img->height)};
        }
        if (!visible_in_tree(world, e)) return;
        Quad q;
        place(q, g.matrix, {s.custom_size.value_or(size), s.anchor, s.flip_x, s.flip_y}, {0, 0}, {1, 1});
        q.color = s.color;
        q.texture = s.texture.id;
        push(g.matrix[3].z, q);
      });

  if (const TextureAtlases* atlases = world.get_resource<TextureAtlases>()) {
    world.view<const AtlasSprite, const GlobalTransform>().each(
        [&](Entity e, const AtlasSprite& s, const GlobalTransform& g) {
          const TextureAtlas* atlas = atlases->get(s.atlas);
          if (!atlas) return;
          const Image* img = assets ? assets->get(atlas->texture) : nullptr;
          // The image size divides the tile rectangle below, so an empty image must be skipped
          // here.
          if (!img || img->width <= 0 || img->height <= 0) return;
          ZK_ASSERT(s.index < atlas->textures.size(), "atlas sprite index {} is outside its atlas of {} tiles",
                    s.index, atlas->textures.size());
          if (!visible_in_tree(world, e)) return;
          const AtlasRect& r = atlas->textures[s.index];
          const glm::vec2 image_size{float(img->width), float(img->height)};
          Quad q;
          place(q, g.matrix, {s.custom_size.value_or(r.max - r.min), s.anchor, s.flip_x, s.flip_y},
                r.min / image_size, r.max / image_size);
          q.color = s.color;
          q.texture = atlas->texture.id;
          push(g.matrix[3].z, q);
        });
  }

  // Stability keeps sprites of equal z in gathering order from frame to frame: plain sprites
  // before atlas sprites.
  std::stable_sort(keys_.begin(), keys_.end(), [](const SortKey& a, const SortKey& b) { return a.z < b.z; });

  batch_.vertices.resize(keys_.size() * 4);
  SpriteVertex* out = batch_.vertices.data();
  for (size_t i = 0; i < keys_.size(); ++i) {
    const Quad& q = quads_[keys_[i].quad];
    // Bottom of the quad shows the bottom of the image (uv y grows downwards).
    out[0] = {q.corners[0], {q.uv_min.x, q.uv_max.y}, q.color};
    out[1] = {q.corners[1], {q.uv_max.x, q.uv_max.y}, q.color};
    out[2] = {q.corners[2], {q.uv_max.x, q.uv_min.y}, q.color};
    out[3] = {q.corners[3], {q.uv_min.x, q.uv_min.y}, q.color};
    out += 4;
    // Only neighbours in z order share a run, since merging across another texture would change
    // what covers what. Textures A, A, B, A give three runs, starting at quads 0, 2 and 3 with
    // counts 2, 1 and 1.
    if (batch_.runs.empty() || batch_.runs.back().texture.id != q.texture)
      batch_.runs.push_back({ImageHandle{q.texture}, static_cast<uint32_t>(i), 0});
    ++batch_.runs.back().quad_count;
  }
  return batch_;
}

}  // namespace zk
