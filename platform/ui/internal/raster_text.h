// Internal to the raster back end: the glyph images its text draws with.
#pragma once

#include <vector>

#include "platform/win_types.h"

namespace platform::ui {

// The raster-font image of the console font, upright or turned a quarter
// counter-clockwise (for text at 90 degrees).
const std::vector<BYTE>& ConsoleFont(bool turned_quarter);

// The upright console font's glyph cell (every glyph has this size).
struct GlyphCell {
  int width;
  int height;
};
GlyphCell ConsoleGlyphCell();
// Is pixel (x, y) of the character's upright glyph inked? False outside the
// cell and for characters the font lacks.
bool ConsoleGlyphInk(unsigned char character, int x, int y);

// The glyph of a code page 932 double-byte character: 16 rows of two bytes,
// the leftmost pixel the high bit; nullptr for a code without a glyph.
constexpr int kDoubleByteGlyphSide = 16;
const BYTE* DoubleByteGlyph(unsigned char lead, unsigned char trail);

}  // namespace platform::ui
