// The font converter's reader takes whatever file it is given: any bytes give
// a refusal or a font whose glyphs all lie inside them and convert cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/fontconv/psf_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  fontconv::PsfFont font;
  std::string error;
  if (!fontconv::ReadPsf(bytes.data(), bytes.size(), font, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (font.glyphs.size() != font.glyph_bytes * font.glyph_count || font.width > fontconv::kMaxGlyphSide ||
      font.height > fontconv::kMaxGlyphSide)
    std::abort();
  for (const auto& [character, glyph] : font.unicode)
    if (glyph >= font.glyph_count) std::abort();
  std::vector<std::uint8_t> image = fontconv::BuildRasterFont(font);
  if (image.size() < 82) std::abort();
  return 0;
}
