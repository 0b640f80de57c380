// A raster-font image written byte by byte for text tests and recorded pages.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/win_types.h"

namespace drawfix {

// Writes a raster-font image: header at `headerOffset`, the character table,
// then the glyphs as column strips. Glyph ink is given by a function.
struct FontSpec {
  WORD type = 0;
  WORD pixWidth = 10;
  WORD pixHeight = 4;
  bool proportional = false;
  BYTE first = 'A';
  BYTE last = 'Z';
  BYTE defaultChar = 0;
  BYTE breakChar = ' ' - 'A';  // wraps to the space below first when first is ' '
  unsigned headerOffset = 6;
  std::function<unsigned(unsigned entry)> width = [](unsigned) { return 10u; };
  std::function<bool(unsigned entry, unsigned col, unsigned row)> ink = [](unsigned, unsigned, unsigned) {
    return true;
  };
  std::vector<std::uint8_t> Build(unsigned entries = 0) const {
    if (!entries) entries = static_cast<unsigned>(last - first + 1);
    const bool twoWord = type == 0x200;
    const std::size_t tableStart = headerOffset + (twoWord ? 49 : 82);
    const std::size_t entrySize = twoWord ? 4 : 6;
    std::vector<std::uint8_t> image(tableStart + entries * entrySize, 0);
    auto put16 = [&](std::size_t at, unsigned v) {
      image[at] = static_cast<std::uint8_t>(v);
      image[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    std::uint8_t* h = image.data() + headerOffset;
    h[0] = static_cast<std::uint8_t>(type), h[1] = static_cast<std::uint8_t>(type >> 8);
    h[20] = static_cast<std::uint8_t>(pixWidth), h[21] = static_cast<std::uint8_t>(pixWidth >> 8);
    h[22] = static_cast<std::uint8_t>(pixHeight), h[23] = static_cast<std::uint8_t>(pixHeight >> 8);
    h[24] = proportional ? 1 : 0;
    h[29] = first, h[30] = last, h[31] = defaultChar, h[32] = breakChar;
    for (unsigned e = 0; e < entries; ++e) {
      const unsigned w = (type & 0x20) || proportional ? width(e) : pixWidth;
      const std::size_t glyph = image.size();
      const std::size_t at = tableStart + e * entrySize;
      put16(at, width(e));
      put16(at + 2, static_cast<unsigned>(glyph));
      if (!twoWord) put16(at + 4, static_cast<unsigned>(glyph >> 16));
      image.resize(glyph + (w + 7) / 8 * pixHeight, 0);
      for (unsigned c = 0; c < w; ++c)
        for (unsigned r = 0; r < pixHeight; ++r)
          if (ink(e, c, r)) image[glyph + (c / 8) * pixHeight + r] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
    }
    return image;
  }
};

}  // namespace drawfix
