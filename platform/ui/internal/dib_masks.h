// Internal to the raster back end: a screen honours the bit-field masks of a
// 32-bit bitmap and draws run-length bits, while the band rasteriser reads
// every 32-bit row as blue, green, red and takes plain rows only. Such bits
// are rewritten as plain rows first.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/ui/dib_checks.h"

namespace platform::ui {

// A checked bitmap rewritten as plain rows: a 40-byte header, the colour
// table, and the rows.
struct PlainDib {
  std::vector<BYTE> info;
  std::vector<BYTE> bits;
};

// When the checked bitmap is 32 bits with masks other than 0xFF0000, 0xFF00,
// 0xFF, rewrites its rows into `plain` (each channel taken through its mask
// and scaled to 0..255); when its bits are run-length encoded, decodes them
// into `plain` with the same colour table. Then points `bits`, `info`,
// `info_size` and `layout` at the plain rows; any other bitmap is left as it is.
void UsePlainRows(const void*& bits, const BITMAPINFO*& info, std::size_t& info_size, DibLayout& layout,
                  PlainDib& plain);

}  // namespace platform::ui
