// ImGui's default font (ProggyClean) holds ASCII and Latin-1 only; the game's
// texts also use an em dash and an ellipsis ("Connection lost — reconnecting…"),
// which would show as "?". Both are added to it as glyphs of its own style:
// a line across the cell at the hyphen's height, and three of its full stops.
#pragma once

struct ImFontAtlas;

namespace zk {

// Adds the default font to `atlas` with U+2014 and U+2026 drawn in; builds the atlas.
void add_default_font_with_punctuation(ImFontAtlas& atlas);

}  // namespace zk
