// Colour forms: COLORREF (red in bits 0-7), physical colours, the gray level
// and the band byte order (blue, green, red).
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace bandrast {

// Gray level of a colour whose red is in bits 0-7, green 8-15, blue 16-23.
constexpr std::uint32_t GrayLevel(std::uint32_t colour) {
  std::uint32_t red = colour & 0xFF;
  std::uint32_t green = (colour >> 8) & 0xFF;
  std::uint32_t blue = (colour >> 16) & 0xFF;
  return (30 * red + 59 * green + 11 * blue) / 100;
}

// The physical colour of a gray device: the gray level in all three bytes.
constexpr std::uint32_t GrayColour(std::uint32_t colour) { return GrayLevel(colour) * 0x010101u; }

// Exchanges bits 0-7 and 16-23 and clears 24-31: COLORREF order to band order.
constexpr std::uint32_t SwapRedBlue(std::uint32_t colour) {
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// Writes a colour held in band order (blue in bits 0-7) as bpp band bytes.
inline void StoreBandOrder(std::uint8_t* out, std::uint32_t bandOrder, int bpp) {
  out[0] = static_cast<std::uint8_t>(bandOrder);
  if (bpp == 3) {
    out[1] = static_cast<std::uint8_t>(bandOrder >> 8);
    out[2] = static_cast<std::uint8_t>(bandOrder >> 16);
  }
}

}  // namespace bandrast
