// The renderer's CPU half on a real world with real (decoded) PNG images.
#include "render/detail/sprite_batch.h"
#include "assets/assets.h"
#include "assets/sprite.h"
#include "engine/camera.h"
#include "engine/engine.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <glm/gtc/constants.hpp>

#include <unistd.h>
#include <algorithm>
#include <filesystem>

namespace zk {
namespace {

// Each test spawns sprites into a fresh world, runs the batcher over it with build(), and reads
// the finished quads back: positions, uvs, tints and texture runs. A quad does not name its
// entity, so several tests give each sprite its own red value and recognise it by that. Within a
// quad the four vertices run bottom-left, bottom-right, top-right, top-left, so vertex q * 4 is
// the first of quad q. SetUp() must finish loading the images and spawn a camera first, because
// without a camera the batch stays empty. Tests that loop over cases despawn their sprites between
// rounds but keep the batcher.
constexpr glm::vec2 window{1280, 720};

// Googletest constructs a new fixture for each test, so the world, the batcher and the handles are
// not shared between tests. The directory path is the same for all tests of one process, which is
// why TearDown() removes it.
class SpriteBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    root_ = std::filesystem::temp_directory_path() / ("zk-batch-" + std::to_string(getpid()));
    std::filesystem::create_directories(root_);
    write("a.png", 16, 8);
    write("b.png", 4, 4);
    write("sheet.png", 64, 32);
    auto& assets = world_.insert_resource(AssetServer(root_));
    a_ = assets.load("a.png");
    b_ = assets.load("b.png");
    sheet_ = assets.load("sheet.png");
    // No such file is written, so this handle stands for a load that fails.
    missing_ = assets.load("missing.png");
    // Loading is settled before any test body runs: sprites without a custom size take theirs from
    // the decoded image, and missing_ has to be a failed load here, not a pending one.
    assets.wait_all();
    assets.poll();
    world_.init_resource<TextureAtlases>();
    camera_ = world_.spawn(Camera{}, OrthographicProjection{}, Transform::from_xyz(0, 0, 999.9f), GlobalTransform{});
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Writes an opaque white image, every byte 255. The last argument of stbi_write_png is the row
  // stride in bytes, four per pixel. ASSERT_TRUE needs a function that returns void, so this one
  // cannot hand back a result.
  void write(const char* name, int w, int h) {
    std::vector<uint8_t> px(size_t(w * h * 4), 255);
    ASSERT_TRUE(stbi_write_png((root_ / name).c_str(), w, h, 4, px.data(), w * 4));
  }

  // Fills in GlobalTransform directly from the local transform, since no propagation system runs
  // in these tests. That is only right for a sprite whose parents, if any, sit at the origin.
  Entity sprite(ImageHandle tex, Transform t, Color c = Color::white) {
    Sprite s;
    s.texture = tex;
    s.color = c;
    return world_.spawn(s, t, GlobalTransform::from(t));
  }
  const SpriteBatch& build() { return batcher_.build(world_, window); }

  std::filesystem::path root_;
  World world_;
  // Lives as long as the fixture, so a test that builds repeatedly also covers a batcher that has
  // already been used.
  SpriteBatcher batcher_;
  ImageHandle a_, b_, sheet_, missing_;
  Entity camera_;
};

// Corner i of quad q.
glm::vec2 corner(const SpriteBatch& b, size_t q, size_t i) { return b.vertices[q * 4 + i].position; }

void expect_near(glm::vec2 got, glm::vec2 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
}

TEST_F(SpriteBatchTest, SortsByZAndKeepsTheOrderOfEqualZ) {
  const float zs[] = {2, 0, 1, 0, 2};
  for (size_t i = 0; i < std::size(zs); ++i)
    sprite(a_, Transform::from_xyz(0, 0, zs[i]), Color::rgb(float(i) / 10, 0, 0));
  const SpriteBatch& b = build();
  ASSERT_EQ(b.quad_count(), 5u);
  // Expected order: sprites 1, 3 (z 0), 2 (z 1), 0, 4 (z 2), read back through their tints.
  const int order[] = {1, 3, 2, 0, 4};
  for (size_t q = 0; q < 5; ++q) EXPECT_FLOAT_EQ(b.vertices[q * 4].color.r, float(order[q]) / 10) << "quad " << q;
}

// Many sprites over negative, signed-zero, fractional and far depths, in counts that
// do not divide evenly, against a stable sort of the same depths; built twice, as
// a warm batcher is used frame after frame.
TEST_F(SpriteBatchTest, DepthOrderMatchesAStableSortForManyDepths) {
  // -0.0f and 0.0f compare equal, so they must tie and keep spawn order; a sort on the raw bits
  // would separate them. -1e-6f must still come before both.
  const float depths[] = {-0.0f, 0.0f, -3.5f, 1e6f, 2.25f, -1e-6f, 7.0f, 0.5f, -200.0f};
  for (size_t count : {3u, 9u, 1001u}) {
    SCOPED_TRACE(count);
    // Despawning goes through the command queue because the view is still walking the sprites;
    // apply_commands() then removes them before the next count is spawned.
    world_.view<Sprite>().each([&](Entity e, Sprite&) { world_.commands().despawn(e); });
    world_.apply_commands();
    std::vector<std::pair<float, size_t>> want;
    for (size_t i = 0; i < count; ++i) {
      // The i / 5 term shifts the pattern so that it does not simply repeat every nine sprites.
      // For count 3 the indices are 0, 7 and 5, giving depths -0, 0.5 and -1e-6, so the expected
      // order is sprite 2, 0, 1.
      const float z = depths[(i * 7 + i / 5) % std::size(depths)];
      // The tint is the spawn number itself. Whole numbers up to 1000 are exact in a float, so the
      // check below can compare for equality, provided that colours above 1 reach the vertices
      // unclamped.
      sprite(a_, Transform::from_xyz(0, 0, z), Color::rgba(float(i), 0, 0, 1));
      want.push_back({z, i});
    }
    // Compares depth alone, leaving ties to the stable sort; comparing whole pairs would hide what
    // is being tested.
    std::stable_sort(want.begin(), want.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (int pass = 0; pass < 2; ++pass) {
      const SpriteBatch& b = build();
      ASSERT_EQ(b.quad_count(), count);
      for (size_t q = 0; q < count; ++q)
        ASSERT_EQ(b.vertices[q * 4].color.r, float(want[q].second)) << "quad " << q << ", pass " << pass;
    }
  }
}

// Equal depths keep the sprites' own order even when their transforms were added in
// another order, whichever of the two pools is the smaller one.
TEST_F(SpriteBatchTest, EqualDepthsKeepTheSpritesOwnOrder) {
  AtlasHandle atlas = world_.resource<TextureAtlases>().add(TextureAtlas::from_grid(sheet_, {32, 16}, 2, 2));
  struct Case {
    bool atlas_sprites;
    int without_transform;  // sprites never drawn, making their pool the larger one
  } cases[] = {{false, 0}, {false, 3}, {true, 0}, {true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "atlas " << c.atlas_sprites << ", without transform " << c.without_transform);
    // Spawns without any transform, so that the transforms can be added later in a different
    // order.
    auto spawn = [&](float tint) {
      if (!c.atlas_sprites) {
        Sprite s;
        s.texture = a_;
        s.color = Color::rgb(tint, 0, 0);
        return world_.spawn(s);
      }
      AtlasSprite s;
      s.atlas = atlas;
      s.color = Color::rgb(tint, 0, 0);
      return world_.spawn(s);
    };
    std::vector<Entity> drawn, undrawn;
    for (int i = 0; i < 3; ++i) drawn.push_back(spawn(0.1f * float(i + 1)));
    for (int i = 0; i < c.without_transform; ++i) undrawn.push_back(spawn(0.9f));
    // Adding transforms backwards makes their pool order the reverse of the sprites' order. The
    // camera has a GlobalTransform too, so that pool holds 4 entries: more than 3 sprites, but
    // fewer than the 6 there are with undrawn ones.
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
      world_.insert(*it, Transform{});
      world_.insert(*it, GlobalTransform{});
    }
    const SpriteBatch& b = build();
    ASSERT_EQ(b.quad_count(), drawn.size());
    for (size_t q = 0; q < drawn.size(); ++q)
      EXPECT_FLOAT_EQ(b.vertices[q * 4].color.r, 0.1f * float(q + 1)) << "quad " << q;
    // Leftover sprites would change the pool sizes that the next case depends on.
    for (Entity e : drawn) world_.despawn(e);
    for (Entity e : undrawn) world_.despawn(e);
  }
}

// The last a_ sprite gets a run of its own: joining it to the first two would draw it before b_,
// which lies beneath it. An empty image handle still yields a quad, in a separate run.
TEST_F(SpriteBatchTest, OneRunPerStretchOfTheSameTexture) {
  sprite(a_, Transform::from_xyz(0, 0, 0));
  sprite(a_, Transform::from_xyz(0, 0, 1));
  sprite(b_, Transform::from_xyz(0, 0, 2));
  sprite(a_, Transform::from_xyz(0, 0, 3));
  sprite(ImageHandle{}, Transform::from_xyz(0, 0, 4));
  const SpriteBatch& b = build();
  struct Run {
    ImageHandle tex;
    uint32_t first, count;
  } want[] = {{a_, 0, 2}, {b_, 2, 1}, {a_, 3, 1}, {ImageHandle{}, 4, 1}};
  ASSERT_EQ(b.runs.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(b.runs[i].texture, want[i].tex) << "run " << i;
    EXPECT_EQ(b.runs[i].first_quad, want[i].first) << "run " << i;
    EXPECT_EQ(b.runs[i].quad_count, want[i].count) << "run " << i;
  }
}

// The quad's centre is minus anchor times size, so anchor (0.5, 0.5) on a 10 × 20 quad gives (-5,
// -10). Anchors beyond ±0.5 are valid and put the pivot outside the quad.
TEST_F(SpriteBatchTest, AnchorPlacesTheQuadInTheLocalFrame) {
  struct Case {
    glm::vec2 size, anchor, centre;
  } cases[] = {
      {{10, 20}, {0, 0}, {0, 0}},
      {{10, 20}, {0.5f, 0.5f}, {-5, -10}},
      {{10, 20}, {-0.5f, 0}, {5, 0}},
      // A nine-slice corner: pivot (7, −1.25) on a 20 × 20 tile sits at (−140, +25).
      {{20, 20}, {7, -1.25f}, {-140, 25}},
      {{260, 20}, {0, 1.25f}, {0, -25}},
  };
  for (const Case& c : cases) {
    Sprite s;
    s.texture = a_;
    s.custom_size = c.size;
    s.anchor = c.anchor;
    Entity e = world_.spawn(s, Transform{}, GlobalTransform{});
    const SpriteBatch& b = build();
    ASSERT_EQ(b.quad_count(), 1u);
    expect_near(corner(b, 0, 0), c.centre - c.size * 0.5f, "bottom-left");
    expect_near(corner(b, 0, 2), c.centre + c.size * 0.5f, "top-right");
    world_.despawn(e);
  }
}

// The anchor offset is scaled and rotated with the sprite. Were the 8-unit shift applied in world
// space afterwards, the bottom-left corner would land on (100, 34) instead of (108, 18).
TEST_F(SpriteBatchTest, WorldTransformAppliesAfterTheAnchor) {
  Sprite s;
  s.texture = a_;  // 16 × 8 image, no custom size
  s.anchor = {0.5f, 0};
  Transform t = Transform::from_xyz(100, 50, 0).with_rotation_z(glm::half_pi<float>()).with_scale({2, 2, 1});
  world_.spawn(s, t, GlobalTransform::from(t));
  const SpriteBatch& b = build();
  ASSERT_EQ(b.quad_count(), 1u);
  // Local bottom-left (−16, −4) → scaled (−32, −8) → rotated 90° (8, −32) → + (100, 50).
  expect_near(corner(b, 0, 0), {108, 18}, "bottom-left");
  // Local top-right (0, 4) → (0, 8) → (−8, 0) → (92, 50).
  expect_near(corner(b, 0, 2), {92, 50}, "top-right");
}

// v grows downwards in the image, so an unflipped quad has v = 1 at its bottom edge. Each flip
// swaps one axis only, and two opposite corners are enough to tell all four cases apart.
TEST_F(SpriteBatchTest, FlipsMirrorTheTextureCoordinates) {
  struct Case {
    bool fx, fy;
    glm::vec2 uv_bottom_left, uv_top_right;
  } cases[] = {
      {false, false, {0, 1}, {1, 0}},
      {true, false, {1, 1}, {0, 0}},
      {false, true, {0, 0}, {1, 1}},
      {true, true, {1, 0}, {0, 1}},
  };
  for (const Case& c : cases) {
    Sprite s;
    s.texture = a_;
    s.flip_x = c.fx;
    s.flip_y = c.fy;
    Entity e = world_.spawn(s, Transform{}, GlobalTransform{});
    const SpriteBatch& b = build();
    ASSERT_EQ(b.quad_count(), 1u);
    expect_near(b.vertices[0].uv, c.uv_bottom_left, "uv bottom-left");
    expect_near(b.vertices[2].uv, c.uv_top_right, "uv top-right");
    world_.despawn(e);
  }
}

TEST_F(SpriteBatchTest, AtlasSpritesUseTheirTileOfTheImage) {
  // 64 × 32 sheet, 2 × 2 tiles of 32 × 16, row by row from the top-left.
  AtlasHandle atlas = world_.resource<TextureAtlases>().add(TextureAtlas::from_grid(sheet_, {32, 16}, 2, 2));
  struct Case {
    uint32_t index;
    glm::vec2 uv_min, uv_max;
  } cases[] = {{0, {0, 0}, {0.5f, 0.5f}}, {1, {0.5f, 0}, {1, 0.5f}}, {3, {0.5f, 0.5f}, {1, 1}}};
  for (const Case& c : cases) {
    AtlasSprite s;
    s.atlas = atlas;
    s.index = c.index;
    Entity e = world_.spawn(s, Transform{}, GlobalTransform{});
    const SpriteBatch& b = build();
    ASSERT_EQ(b.quad_count(), 1u);
    // Vertices 3 and 1 are used here because the top-left and bottom-right corners carry the
    // smallest and largest uv directly.
    expect_near(b.vertices[3].uv, c.uv_min, "top-left uv");
    expect_near(b.vertices[1].uv, c.uv_max, "bottom-right uv");
    // Without a custom size the tile's own size: 32 × 16.
    expect_near(corner(b, 0, 2) - corner(b, 0, 0), {32, 16}, "size");
    // The run names the sheet's image, so atlas and plain sprites share one kind of run.
    EXPECT_EQ(b.runs[0].texture, sheet_);
    world_.despawn(e);
  }
}

// Atlas sprites sorted in among plain sprites keep their own tile and flips: each
// quad's uv is its tile's (64 × 32 sheet, tiles of 32 × 16), mirrored as asked.
TEST_F(SpriteBatchTest, SortedAtlasSpritesKeepTheirOwnFlippedTile) {
  AtlasHandle atlas = world_.resource<TextureAtlases>().add(TextureAtlas::from_grid(sheet_, {32, 16}, 2, 2));
  struct Case {
    bool atlas_sprite;
    uint32_t index;
    bool fx, fy;
    float z;
  } cases[] = {
      {true, 3, true, false, 2},  {false, 0, false, true, 1}, {true, 0, false, false, 3},  {true, 1, true, true, 1},
      {false, 0, true, false, 0}, {true, 2, false, true, 0},  {true, 3, false, false, -1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Transform t = Transform::from_xyz(0, 0, c.z);
    // The tint is the index into cases, read back below to find which sprite a sorted quad came
    // from.
    const Color tint = Color::rgba(float(i), 0, 0, 1);
    if (c.atlas_sprite) {
      AtlasSprite s;
      s.atlas = atlas;
      s.index = c.index;
      s.flip_x = c.fx;
      s.flip_y = c.fy;
      s.color = tint;
      world_.spawn(s, t, GlobalTransform::from(t));
    } else {
      Sprite s;
      s.texture = a_;
      s.flip_x = c.fx;
      s.flip_y = c.fy;
      s.color = tint;
      world_.spawn(s, t, GlobalTransform::from(t));
    }
  }
  const SpriteBatch& b = build();
  ASSERT_EQ(b.quad_count(), std::size(cases));
  for (size_t q = 0; q < b.quad_count(); ++q) {
    const size_t i = size_t(b.vertices[q * 4].color.r);
    ASSERT_LT(i, std::size(cases));
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    // The tile's corners in uv (the whole image for a plain sprite), then the flips.
    glm::vec2 lo{0, 0}, hi{1, 1};
    if (c.atlas_sprite) {
      // Column is index % 2 and row is index / 2; tile 3 starts at (0.5, 0.5).
      lo = {0.5f * float(c.index % 2), 0.5f * float(c.index / 2)};
      hi = lo + 0.5f;
    }
    // After the swaps lo holds the left and top uv and hi the right and bottom. For case 0, tile 3
    // flipped in x, the bottom-left uv is (1, 1) and the top-right (0.5, 0.5).
    if (c.fx) std::swap(lo.x, hi.x);
    if (c.fy) std::swap(lo.y, hi.y);
    expect_near(b.vertices[q * 4 + 0].uv, {lo.x, hi.y}, "bottom-left uv");
    expect_near(b.vertices[q * 4 + 2].uv, {hi.x, lo.y}, "top-right uv");
    if (q > 0) {
      const size_t before = size_t(b.vertices[(q - 1) * 4].color.r);
      // Equal depths are allowed, and the order between a plain and an atlas sprite at the same
      // depth is left open here.
      EXPECT_LE(cases[before].z, c.z) << "drawn in depth order";
    }
  }
}

TEST_F(SpriteBatchTest, SkipsWhatCannotOrMustNotBeDrawn) {
  sprite(a_, Transform::from_xyz(0, 0, 0), Color::rgb(0.5f, 0, 0));  // the only one drawn
  sprite(missing_, Transform{});                                     // image failed to load
  // Nothing polls the asset server between this load and build().
  ImageHandle pending = world_.resource<AssetServer>().load("a-later.png");
  sprite(pending, Transform{});  // not loaded yet
  Entity hidden = sprite(a_, Transform{});
  world_.insert(hidden, Visibility{false});
  Entity parent = world_.spawn(Visibility{false}, Transform{}, GlobalTransform{});
  // The child has no Visibility of its own, so only the parent can hide it.
  Entity child = sprite(a_, Transform{});
  world_.add_child(parent, child);
  AtlasSprite orphan;  // atlas handle that is not in the collection
  orphan.atlas = AtlasHandle{42};
  world_.spawn(orphan, Transform{}, GlobalTransform{});
  Sprite loose;  // no GlobalTransform
  loose.texture = a_;
  world_.spawn(loose);
  const SpriteBatch& b = build();
  ASSERT_EQ(b.quad_count(), 1u);
  // The other sprites keep a white tint, so red 0.5 proves that the right one survived.
  EXPECT_FLOAT_EQ(b.vertices[0].color.r, 0.5f);
}

// A hidden entity hides everything below it, however deep and through sprites of
// either kind; moving a child to another parent moves it out of (or into) hiding.
TEST_F(SpriteBatchTest, HiddenAncestorsHideTheirWholeSubtree) {
  AtlasHandle atlas = world_.resource<TextureAtlases>().add(TextureAtlas::from_grid(sheet_, {32, 16}, 2, 2));
  // Root A (tint 1) with child B (2) and B's atlas-sprite child C (3); root D (4).
  enum { A, B, C, D };
  struct Case {
    const char* name;
    std::vector<int> hidden;
    bool move_b_under_d;
    std::vector<float> shown;
    bool remove_bs_parent_by_hand = false;  // B's Parent goes; A's Children still lists it  // tints, in collection
                                            // order: sprites, then the atlas sprite
  } cases[] = {
      {"nothing hidden", {}, false, {1, 2, 4, 3}},
      {"root", {A}, false, {4}},
      {"middle", {B}, false, {1, 4}},
      {"leaf", {C}, false, {1, 2, 4}},
      {"two on one path", {A, B}, false, {4}},
      {"moved out of a hidden tree", {A}, true, {2, 4, 3}},
      {"moved into a hidden tree", {D}, true, {1}},
      {"parent link removed by hand", {A}, false, {2, 4, 3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // True unless the entity is listed as hidden; only its own flag is set, never its
    // descendants'.
    auto shown_flag = [&](int who) { return std::find(c.hidden.begin(), c.hidden.end(), who) == c.hidden.end(); };
    auto sprite_entity = [&](int who) {
      Sprite s;
      s.texture = a_;
      s.color = Color::rgb(float(who + 1), 0, 0);
      return world_.spawn(s, Transform{}, GlobalTransform{}, Visibility{shown_flag(who)});
    };
    Entity e[4];
    e[A] = sprite_entity(A);
    e[B] = sprite_entity(B);
    AtlasSprite tile;
    tile.atlas = atlas;
    tile.color = Color::rgb(3, 0, 0);
    e[C] = world_.spawn(tile, Transform{}, GlobalTransform{}, Visibility{shown_flag(C)});
    e[D] = sprite_entity(D);
    world_.add_child(e[A], e[B]);
    world_.add_child(e[B], e[C]);
    // Adding B to a second parent moves it, and C goes along because it hangs from B.
    if (c.move_b_under_d) world_.add_child(e[D], e[B]);
    // Hiding has to follow the Parent link upwards: A is hidden and still lists B, yet B and C
    // must be drawn.
    if (c.remove_bs_parent_by_hand) world_.remove<Parent>(e[B]);
    const SpriteBatch& b = build();
    std::vector<float> got;
    // All depths are equal, so the quads come out in collection order, with C's atlas quad last.
    for (size_t q = 0; q < b.quad_count(); ++q) got.push_back(b.vertices[q * 4].color.r);
    EXPECT_EQ(got, c.shown);
    for (Entity x : e) world_.despawn(x);
  }
}

TEST_F(SpriteBatchTest, DrawsNothingWithoutACamera) {
  sprite(a_, Transform{});
  world_.despawn(camera_);
  const SpriteBatch& b = build();
  EXPECT_FALSE(b.has_camera);
  EXPECT_EQ(b.quad_count(), 0u);
}

// Only Transform is changed; the camera's GlobalTransform keeps its spawn value, so a projection
// built from that would miss the centre.
TEST_F(SpriteBatchTest, ViewProjectionFollowsTheCamerasOwnTransform) {
  // The follow system moves the camera after propagation: its Transform is the truth.
  world_.component<Transform>(camera_).translation = {100, -50, 999.9f};
  const SpriteBatch& b = build();
  ASSERT_TRUE(b.has_camera);
  // 1280 × 720 shows 1777.8 × 1000 units around the camera.
  struct Case {
    // Half the view is 1600 / 1.8 = 888.9 units wide and 500 high, so from a camera at (100, -50)
    // the top edge is at y 450 and the bottom at -550.
    glm::vec2 world, ndc;
  } cases[] = {{{100, -50}, {0, 0}}, {{100 + 1600.0f / 1.8f, 450}, {1, 1}}, {{100, -550}, {0, -1}}};
  for (const Case& c : cases) {
    glm::vec4 p = b.view_projection * glm::vec4(c.world, 0, 1);
    expect_near(glm::vec2(p) / p.w, c.ndc, "ndc");
  }
}

}  // namespace
}  // namespace zk
