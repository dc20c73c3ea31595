// The default font with the em dash and the ellipsis the game's texts use: each
// a glyph of the font's own cell, drawn in the atlas, so that neither shows as "?".
#include "gui/detail/punctuation.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <initializer_list>

namespace zk {
namespace {

// Opaque texels of a glyph in the atlas.
int inked(const ImFontGlyph& g) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  int n = 0;
  for (int y = int(g.V0 * float(height) + 0.5f); y < int(g.V1 * float(height) + 0.5f); ++y)
    for (int x = int(g.U0 * float(width) + 0.5f); x < int(g.U1 * float(width) + 0.5f); ++x)
      n += pixels[y * width + x] > 127 ? 1 : 0;
  return n;
}

TEST(Punctuation, TheDefaultFontDrawsAnEmDashAndAnEllipsis) {
  ImGuiContext* context = ImGui::CreateContext();
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  add_default_font_with_punctuation(atlas);
  ImFont* font = atlas.Fonts[0];
  const ImFontGlyph* hyphen = font->FindGlyphNoFallback('-');
  const ImFontGlyph* stop = font->FindGlyphNoFallback('.');
  ASSERT_TRUE(hyphen && stop);
  struct Case {
    ImWchar c;
    int ink;  // what it is drawn with: the cell's width of line, three stops
  };
  for (const Case& c : {Case{0x2014, 7}, Case{0x2026, 3 * inked(*stop)}}) {
    SCOPED_TRACE(int(c.c));
    const ImFontGlyph* g = font->FindGlyphNoFallback(c.c);
    ASSERT_TRUE(g) << "would show as the fallback";
    EXPECT_EQ(g->AdvanceX, hyphen->AdvanceX) << "one cell of the font";
    EXPECT_EQ(inked(*g), c.ink);
  }
  // The dash at the hyphen's height, the dots at the full stop's.
  EXPECT_EQ(font->FindGlyphNoFallback(0x2014)->Y0, hyphen->Y0);
  EXPECT_EQ(font->FindGlyphNoFallback(0x2026)->Y0, stop->Y0);
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace zk
