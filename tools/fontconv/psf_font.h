// Console fonts (PSF versions 1 and 2) and their conversion into the band
// rasteriser's raster-font image: a fixed-pitch font of the 8-bit codes of one
// ANSI code page, each code drawn with the glyph its Unicode character maps to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fontconv {

struct PsfFont {
  unsigned width = 0;
  unsigned height = 0;
  unsigned glyph_count = 0;
  std::size_t glyph_bytes = 0;      // bytes of one glyph: height rows of (width + 7) / 8 bytes
  std::vector<std::uint8_t> glyphs;  // glyph_count glyphs, one after another
  std::map<std::uint32_t, unsigned> unicode;  // character -> glyph
  bool Ink(unsigned glyph, unsigned x, unsigned y) const {
    const std::uint8_t* row = glyphs.data() + glyph * glyph_bytes + y * ((width + 7) / 8);
    return (row[x / 8] >> (7 - x % 8)) & 1;
  }
};

// The largest font file read, and the largest glyph side.
constexpr std::size_t kMaxFontFile = 1 << 20;
constexpr unsigned kMaxGlyphSide = 64;

// Reads a font from its bytes; false with the reason in `error` when the bytes
// are not a font this reader takes or any part lies outside them.
bool ReadPsf(const std::uint8_t* data, std::size_t size, PsfFont& font, std::string& error);

// The raster-font image of codes 0x20..0xFF in code page 1252 (codes without a
// glyph draw the font's '?').
std::vector<std::uint8_t> BuildRasterFont(const PsfFont& font);

}  // namespace fontconv
