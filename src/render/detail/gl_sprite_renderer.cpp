/*
 * Draws a finished sprite batch in one pass: clear, stream all vertices into one buffer, then
 * issue one indexed draw per texture run. The constructor builds the shader program, the vertex
 * layout and a 1x1 white texture; image textures appear later, when `upload` or a draw first meets
 * a loaded image. `textures_`, indexed by image id, is the shared cache in which 0 means there is
 * nothing to draw with yet. The index buffer only grows, and `release` returns every GL name to 0.
 */
#include "render/detail/gl_sprite_renderer.h"

#include "base/fatal.h"

#include <GL/glew.h>
#include <glm/gtc/type_ptr.hpp>

#include <cstddef>
#include <string>

namespace zk {

namespace {

// Attribute locations 0, 1 and 2 must match the constructor's `glVertexAttribPointer` calls.
constexpr const char* vertex_source = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform mat4 u_view_projection;
out vec2 v_uv;
out vec4 v_color;
void main() {
  // Sprites are ordered by sorting, not by depth: keep every one inside the depth range.
  vec4 p = u_view_projection * vec4(a_position, 0.0, 1.0);
  gl_Position = vec4(p.xy, 0.0, p.w);
  v_uv = a_uv;
  v_color = a_color;
}
)";

// The tint multiplies the texel, so an untextured sprite sampling the white texture shows exactly
// its tint.
constexpr const char* fragment_source = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_texture;
out vec4 o_color;
void main() { o_color = texture(u_texture, v_uv) * v_color; }
)";

GLuint compile(GLenum type, const char* source) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = GL_FALSE;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char info[1024] = {};
    glGetShaderInfoLog(s, sizeof info, nullptr, info);
    fatal("render: sprite shader does not compile: {}", info);
  }
  return s;
}

// Leaves the new texture bound to the active unit, so callers must bind their own before drawing.
GLuint make_texture(int width, int height, const uint8_t* rgba) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Plain RGBA8 (not SRGB8_ALPHA8): texels stay sRGB values, like every other colour.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // No mipmaps are uploaded, and GL's default minifying filter needs them: without this line the
  // texture would be incomplete and could not be sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

}  // namespace

GlSpriteRenderer::GlSpriteRenderer() {
  GLuint vs = compile(GL_VERTEX_SHADER, vertex_source);
  GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_source);
  program_ = glCreateProgram();
  glAttachShader(program_, vs);
  glAttachShader(program_, fs);
  glLinkProgram(program_);
  // Attached shaders are only flagged here; GL frees them together with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program_, GL_LINK_STATUS, &ok);
  ZK_ASSERT(ok, "render: sprite shader does not link");
  u_view_projection_ = glGetUniformLocation(program_, "u_view_projection");
  u_texture_ = glGetUniformLocation(program_, "u_texture");

  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ibo_);
  glBindVertexArray(vao_);
  // Each attribute pointer captures the buffer bound at the time of its call, so `vbo_` must be
  // bound first.
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  const auto stride = static_cast<GLsizei>(sizeof(SpriteVertex));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SpriteVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SpriteVertex, uv)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SpriteVertex, color)));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);  // recorded in the VAO
  glBindVertexArray(0);

  const uint8_t white[4] = {255, 255, 255, 255};
  white_ = make_texture(1, 1, white);
}

// Grows the index buffer to hold at least `quads` quads, doubling from 1024: 1500 quads give 2048.
// The pattern is the same for every batch, so it is rewritten only on growth.
void GlSpriteRenderer::ensure_indices(size_t quads) {
  if (quads <= index_quads_) return;
  size_t n = index_quads_ == 0 ? 1024 : index_quads_;
  while (n < quads) n *= 2;
  std::vector<uint32_t> idx(n * 6);
  for (size_t q = 0; q < n; ++q) {
    const auto b = static_cast<uint32_t>(q * 4);
    uint32_t* o = &idx[q * 6];
    // Two triangles share the bottom-left to top-right diagonal: quad 1 gives 4, 5, 6 and 4, 6, 7.
    o[0] = b, o[1] = b + 1, o[2] = b + 2, o[3] = b, o[4] = b + 2, o[5] = b + 3;
  }
  // The element buffer binding belongs to the VAO, so this bind is what directs the upload into
  // `ibo_`.
  glBindVertexArray(vao_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)), idx.data(),
               GL_STATIC_DRAW);
  index_quads_ = n;
}

void GlSpriteRenderer::upload(const AssetServer& assets, ImageHandle h) {
  if (!h.valid()) return;
  if (h.id >= textures_.size()) textures_.resize(h.id + 1, 0);
  // An id is uploaded once; later changes to its pixels do not reach the GPU.
  if (textures_[h.id] != 0) return;
  const Image* img = assets.get(h);
  // The slot stays 0, so a later call tries again.
  if (!img || img->width <= 0 || img->height <= 0) return;
  textures_[h.id] = make_texture(img->width, img->height, img->rgba.data());
}

// An invalid handle means untextured and gets white; a valid one whose image is not ready gets 0,
// which makes `draw` skip the run.
uint32_t GlSpriteRenderer::texture_for(const AssetServer* assets, ImageHandle h) {
  if (!h.valid()) return white_;
  if (assets) upload(*assets, h);
  return h.id < textures_.size() ? textures_[h.id] : 0;
}

// Counts image textures only, not the white one.
size_t GlSpriteRenderer::texture_count() const {
  size_t n = 0;
  for (uint32_t t : textures_) n += t != 0 ? 1 : 0;
  return n;
}

void GlSpriteRenderer::draw(const SpriteBatch& batch, const AssetServer* assets, glm::ivec2 drawable, Color clear) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, drawable.x, drawable.y);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  // The scissor test would also limit `glClear`, so it goes off before the clear.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(clear.r, clear.g, clear.b, clear.a);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!batch.has_camera || batch.runs.empty()) return;

  glEnable(GL_BLEND);
  // Alpha has its own source factor so an opaque target stays opaque: alpha 0.5 over 1 gives 0.5 +
  // 0.5 = 1, where GL_SRC_ALPHA would give 0.25 + 0.5 = 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(program_);
  glUniformMatrix4fv(u_view_projection_, 1, GL_FALSE, glm::value_ptr(batch.view_projection));
  glUniform1i(u_texture_, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(vao_);
  ensure_indices(batch.quad_count());
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  const auto bytes = static_cast<GLsizeiptr>(batch.vertices.size() * sizeof(SpriteVertex));
  // Orphan then fill: the driver need not wait for last frame's draws.
  glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, batch.vertices.data());
  for (const SpriteRun& run : batch.runs) {
    GLuint tex = texture_for(assets, run.texture);
    if (tex == 0) continue;
    glBindTexture(GL_TEXTURE_2D, tex);
    // The last argument is a byte offset into the index buffer: a run starting at quad 3 begins at
    // 3 * 6 * 4 = 72.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(run.quad_count * 6), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(size_t(run.first_quad) * 6 * sizeof(uint32_t)));
  }
  glBindVertexArray(0);
  glUseProgram(0);
}

// Zeroing each name makes a second call harmless.
void GlSpriteRenderer::release() {
  for (uint32_t& t : textures_)
    if (t) glDeleteTextures(1, &t), t = 0;
  if (white_) glDeleteTextures(1, &white_), white_ = 0;
  if (ibo_) glDeleteBuffers(1, &ibo_), ibo_ = 0;
  if (vbo_) glDeleteBuffers(1, &vbo_), vbo_ = 0;
  if (vao_) glDeleteVertexArrays(1, &vao_), vao_ = 0;
  if (program_) glDeleteProgram(program_), program_ = 0;
  // The index buffer is gone, so its recorded capacity must go too.
  index_quads_ = 0;
}

}  // namespace zk
