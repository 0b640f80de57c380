// Internal to the raster back end: the glyph images its text draws with.
#pragma once

#include <vector>

#include "platform/win_types.h"

namespace platform::ui {

// Bold text is its glyphs drawn twice, the second time (the overstrike) one
// pixel further along the line. The overstrike inks a glyph pixel only where
// the glyph leaves blank the pixel two further along: struck there, it would
// fill a gap one pixel wide between two strokes (the middle of an 'm'), while
// a stroke's edge still thickens.
enum class GlyphStrike { kRegular, kOverstrike };
template <typename Ink>  // Ink(x, y): is the glyph's pixel (x, y) inked, false outside it
bool StrikeInks(GlyphStrike strike, const Ink& ink, int x, int y) {
  return ink(x, y) && (strike == GlyphStrike::kRegular || !ink(x + 2, y));
}

// The raster-font image of the console font, upright or turned a quarter
// counter-clockwise (for text at 90 degrees), with the pixels the strike inks.
const std::vector<BYTE>& ConsoleFont(bool turned_quarter, GlyphStrike strike);

// The upright console font's glyph cell (every glyph has this size).
struct GlyphCell {
  int width;
  int height;
};
GlyphCell ConsoleGlyphCell();
// Does the strike ink pixel (x, y) of the character's upright glyph? False
// outside the cell and for characters the font lacks.
bool ConsoleGlyphInk(unsigned char character, int x, int y, GlyphStrike strike);

// The glyph of a code page 932 double-byte character: 16 rows of two bytes,
// the leftmost pixel the high bit; nullptr for a code without a glyph.
constexpr int kDoubleByteGlyphSide = 16;
const BYTE* DoubleByteGlyph(unsigned char lead, unsigned char trail);

}  // namespace platform::ui
