// Internal to the raster back end: a screen honours the bit-field masks of a
// 32-bit bitmap, while the band rasteriser reads every 32-bit row as blue,
// green, red. Rows with other masks are rewritten in that order first.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/ui/dib_checks.h"

namespace platform::ui {

// A checked 32-bit bitmap rewritten as plain blue, green, red rows.
struct PlainDib {
  BITMAPINFOHEADER header{};
  std::vector<BYTE> bits;
};

// When the checked bitmap is 32 bits with masks other than 0xFF0000, 0xFF00,
// 0xFF, rewrites its rows into `plain` (each channel taken through its mask
// and scaled to 0..255) and points `bits`, `info`, `info_size` and `layout`
// at the plain rows; any other bitmap is left as it is.
void UsePlainRows(const void*& bits, const BITMAPINFO*& info, std::size_t& info_size, DibLayout& layout,
                  PlainDib& plain);

}  // namespace platform::ui
