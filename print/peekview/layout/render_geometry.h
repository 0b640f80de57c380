// The size of the bitmap a render asks for: the printable area in device
// dots brought to 72 dpi and the zoom, the scale handed to the host, and the
// band bitmap block that holds the rows.
#pragma once

#include <cstdint>

#include "platform/records.h"

namespace peekview {

struct RenderGeometry {
  bool renderable = false;  // false: a zero resolution, zoom or side; nothing is rendered
  RECT zoomed{};            // each coordinate (c × 72 / R) × zoom / 100
  int scale = 0;            // ten-thousandths, the smaller of the two axes
  int band_width = 0;       // zoomed width rounded up to even
  int band_height = 0;      // zoomed height
  std::uint64_t block_bytes = 0;  // (H / 64 + 1) × W × 256 + 52
  bool block_fits_entry = false;  // the block size fits the band entry's 32-bit size field
};

// The bitmap header and its three colour masks at the start of a band block.
constexpr std::uint32_t kBandHeaderBytes = 52;

RenderGeometry ComputeRenderGeometry(const RECT& area_dots, int resolution, int zoom);

// Writes the 32-bit bit-field header the preview puts at a band block's
// start: size 40, W, H, 1 plane, 32 bits, compression 3, masks R, G, B.
void WriteBandHeader(std::uint8_t* block, int width, int height);

}  // namespace peekview
