// Double-byte glyphs for code page 932 text: a font in the .hex form (one line
// "CODE:BITS" per Unicode character, glyphs 8 or 16 wide and 16 high) and the
// code page's double-byte codes mapped to Unicode, joined into an image the
// raster back end looks glyphs up in by their double-byte code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fontconv {

// Every glyph 16 x 16, rows of two bytes, the leftmost pixel the high bit;
// 8-wide glyphs sit in the middle of the square.
constexpr unsigned kDoubleByteSide = 16;
constexpr std::size_t kDoubleByteGlyphBytes = kDoubleByteSide * kDoubleByteSide / 8;
using SquareGlyph = std::array<std::uint8_t, kDoubleByteGlyphBytes>;

// The largest .hex file read.
constexpr std::size_t kMaxHexFile = 16 << 20;

// Reads a .hex font; false with the line and reason in `error` on a line of
// another form.
bool ReadHexFont(std::string_view text, std::map<std::uint32_t, SquareGlyph>& glyphs, std::string& error);

// The lines "XXXX\t" and the code's two bytes, one for every code with a lead
// byte (0x81-0x9F, 0xE0-0xFC) and a trail byte (0x40-0x7E, 0x80-0xFC) of
// code page 932; a converter to UTF-8 that drops what it cannot convert turns
// them into the mapping ReadCodeMapping reads.
std::string DoubleByteCodeLines();

// Reads those lines after conversion: code -> Unicode character. A line whose
// text is not one character above ASCII stands for a code without a character
// (the converter dropped it, or part of it). False on a line of another form.
bool ReadCodeMapping(std::string_view text, std::vector<std::pair<std::uint16_t, std::uint32_t>>& mapping,
                     std::string& error);

// The image: entries of the code (two bytes, lead first) and its glyph, in
// ascending code order; codes whose character the font lacks are left out.
std::vector<std::uint8_t> BuildDoubleByteFont(const std::map<std::uint32_t, SquareGlyph>& glyphs,
                                              const std::vector<std::pair<std::uint16_t, std::uint32_t>>& mapping);

}  // namespace fontconv
