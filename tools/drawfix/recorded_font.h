// The recorded pages' raster font: the console font the window layer draws
// with (converted from its console-font file at build time), each pixel
// enlarged to a square of scale x scale device pixels, as a driver realizes a
// font at its printer's resolution.
#pragma once

#include <cstdint>

#include "drawfix/run_coding.h"

namespace drawfix {

// The character cell of the font at a scale: every character advances by its width.
struct GlyphCell {
  int width = 0, height = 0;
};
GlyphCell RecordedFontCell(unsigned scale);

// The raster-font image from its header on (codes ' ' to 0xFF of code page
// 1252, '?' for a code without a glyph); *base is the header's offset in the
// image the recorder took it from, which the text record carries.
Bytes RecordedFont(unsigned scale, std::uint16_t* base);

}  // namespace drawfix
