/*
 * Reads glyph bits out of a raster-font image linked into the program and builds a scaled copy
 * through FontSpec. A reader struct takes the cell size and the code range from fixed offsets. The
 * builder calls back for each pixel, and the call divides the scaled coordinates down to the
 * source glyph. The result starts at the font header, and the offset it was cut at goes back
 * through a pointer.
 */
#include "drawfix/recorded_font.h"

#include <cstddef>

#include "drawfix/font_builder.h"

namespace drawfix {

// The console font as fontconv converted it: a fixed-pitch raster-font image
// with its header at offset 0 and a table of six-byte entries.
extern const unsigned char kConsoleFontImage[];
extern const std::size_t kConsoleFontImageSize;

namespace {

constexpr std::uint16_t kHeaderOffset = 6;
constexpr std::size_t kTableAt = 82, kEntryBytes = 6;

unsigned Word(std::size_t at) { return kConsoleFontImage[at] | kConsoleFontImage[at + 1] << 8; }

struct ConsoleFont {
  unsigned width = Word(20), height = Word(22);
  BYTE first = kConsoleFontImage[29], last = kConsoleFontImage[30];
  BYTE default_char = kConsoleFontImage[31], break_char = kConsoleFontImage[32];
  bool Ink(unsigned entry, unsigned col, unsigned row) const {
    // Skips the entry's first two bytes to reach its four-byte glyph offset: entry 3 reads from 82
    // + 18 + 2 = 102.
    const std::size_t at = kTableAt + entry * kEntryBytes + 2;
    const std::size_t glyph = Word(at) | static_cast<std::size_t>(Word(at + 2)) << 16;
    // Glyph bytes run down one eight-pixel strip before the next strip starts. With height 16,
    // column 10 of row 3 is byte 16 + 3 of the glyph, mask 0x20.
    const std::size_t byte = glyph + (col / 8) * height + row;
    return byte < kConsoleFontImageSize && (kConsoleFontImage[byte] & (0x80 >> (col % 8)));
  }
};

}  // namespace

GlyphCell RecordedFontCell(unsigned scale) {
  const ConsoleFont font;
  return {static_cast<int>(font.width * scale), static_cast<int>(font.height * scale)};
}

Bytes RecordedFont(unsigned scale, std::uint16_t* base) {
  const ConsoleFont font;
  if (scale == 0) scale = 1;
  FontSpec spec;
  spec.type = 0;
  spec.pixWidth = static_cast<WORD>(font.width * scale);
  spec.pixHeight = static_cast<WORD>(font.height * scale);
  spec.first = font.first;
  spec.last = font.last;
  spec.defaultChar = font.default_char;
  spec.breakChar = font.break_char;
  spec.headerOffset = kHeaderOffset;
  const unsigned advance = spec.pixWidth;
  spec.width = [advance](unsigned) { return advance; };
  // Holds `font` by reference, so Build must run before this function returns.
  spec.ink = [&font, scale](unsigned entry, unsigned col, unsigned row) {
    return font.Ink(entry, col / scale, row / scale);
  };
  const Bytes image = spec.Build();
  if (base) *base = kHeaderOffset;
  return Bytes(image.begin() + kHeaderOffset, image.end());
}

}  // namespace drawfix
