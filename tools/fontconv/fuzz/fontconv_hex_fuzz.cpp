// The .hex font and code mapping readers take whatever text they are given:
// any bytes give a refusal with its reason, or glyphs and codes that build an
// image of whole entries in ascending code order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/fontconv/hex_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::map<std::uint32_t, fontconv::SquareGlyph> glyphs;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> mapping;
  std::string error;
  if (!fontconv::ReadHexFont(text, glyphs, error) && error.empty()) std::abort();
  error.clear();
  if (!fontconv::ReadCodeMapping(text, mapping, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const auto& [code, character] : mapping)
    if (character < 0x80 || character > 0x10FFFF) std::abort();
  std::vector<std::uint8_t> image = fontconv::BuildDoubleByteFont(glyphs, mapping);
  const std::size_t entry = 2 + fontconv::kDoubleByteGlyphBytes;
  if (image.size() % entry != 0) std::abort();
  for (std::size_t at = entry; at < image.size(); at += entry)
    if (((image[at] << 8) | image[at + 1]) <= ((image[at - entry] << 8) | image[at - entry + 1])) std::abort();
  return 0;
}
