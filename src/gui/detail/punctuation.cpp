#include "gui/detail/punctuation.h"

#include <imgui.h>

#include <initializer_list>

namespace zk {

namespace {

// ProggyClean at 13 px: cells 7 px wide; the hyphen's row is 7 from the top,
// a full stop is rows 9 and 10.
constexpr int cell = 7;
constexpr int dash_row = 7;
constexpr int dot_row = 9;

}  // namespace

void add_default_font_with_punctuation(ImFontAtlas& atlas) {
  ImFont* font = atlas.AddFontDefault();
  const int dash = atlas.AddCustomRectFontGlyph(font, 0x2014, cell, 1, float(cell), ImVec2(0.0f, float(dash_row)));
  const int dots = atlas.AddCustomRectFontGlyph(font, 0x2026, cell, 2, float(cell), ImVec2(0.0f, float(dot_row)));
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  // Built here, in alpha; the renderer's RGBA copy is made from it later.
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  if (!pixels) return;
  if (const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(dash); r && r->IsPacked())
    for (int x = 0; x < cell; ++x) pixels[r->Y * width + r->X + x] = 0xff;
  if (const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(dots); r && r->IsPacked())
    for (int y = 0; y < 2; ++y)
      for (int x : {1, 3, 5}) pixels[(r->Y + y) * width + r->X + x] = 0xff;
}

}  // namespace zk
