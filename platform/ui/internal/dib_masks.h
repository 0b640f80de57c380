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

// True when the bitmap is 32 bits with masks other than 0xFF0000, 0xFF00, 0xFF.
bool HasOwnThirtyTwoBitMasks(const BITMAPINFO* info, const DibLayout& layout);
// Rewrites such a bitmap (already checked: its masks and rows lie inside the
// sizes given) with each channel taken through its mask and scaled to 0..255.
void ApplyThirtyTwoBitMasks(const BITMAPINFO* info, const void* bits, const DibLayout& layout, PlainDib& out);

}  // namespace platform::ui
