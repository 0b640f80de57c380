// Source rows of a blit, converted to band bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bandrast {

// A monochrome row from bit `firstBit` on: a 1 bit gives the bytes `one`, a 0
// bit the bytes `zero` (bpp bytes each).
void FetchMonoRow(std::uint8_t* out, const std::uint8_t* row, long long firstBit, std::size_t pixels,
                  const std::uint8_t* zero, const std::uint8_t* one, int bpp);
// Red, green, blue source pixels to blue, green, red band pixels.
void FetchRgbRow(std::uint8_t* out, const std::uint8_t* src, std::size_t pixels);
// One gray byte per pixel, pixel x starting at byte (x * bitsPixel) / 8 of the row.
void FetchGrayRow(std::uint8_t* out, const std::uint8_t* row, long long firstX, int bitsPixel, std::size_t pixels);

}  // namespace bandrast
