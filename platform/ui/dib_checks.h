// Checks of bitmap headers, colour tables, bits and palettes that callers and
// files hand in: whatever the bytes, a layout is either refused or every part
// of it lies inside the sizes given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/records.h"

struct LOGPALETTE;

namespace platform::ui {

// The largest bitmap or surface side, in pixels.
constexpr LONG kMaxSurfaceSide = 16384;

struct DibLayout {
  LONG width = 0;
  LONG height = 0;        // rows, always positive
  bool top_down = false;  // first row of the bits is the top one
  int bits_per_pixel = 0;
  std::size_t stride = 0;      // bytes per row, a multiple of 4 (of the decoded rows for run-length bits)
  std::size_t image_size = 0;  // bytes of the bits: stride * height, or the encoded size of run-length bits
  std::size_t header_size = 0;
  std::size_t colours = 0;       // colour-table entries that follow the header
  std::size_t table_size = 0;    // bytes of the colour table (or the three masks)
  bool bit_fields = false;       // three DWORD masks follow the header
  DWORD run_length = 0;          // BI_RLE8 or BI_RLE4 for run-length bits (always bottom-up), else 0
};

// Checks a BITMAPINFO of info_size bytes (header, masks and colour table)
// whose bits are bits_size bytes long. usage is DIB_RGB_COLORS (4-byte
// entries) or DIB_PAL_COLORS (2-byte palette indices). A header whose
// biSizeImage is set must also leave room for the rows it describes.
// Run-length bits (BI_RLE8 at 8 bits, BI_RLE4 at 4) are biSizeImage bytes
// long, or bits_size bytes when the header leaves that field 0 and bits_size
// is known (not SIZE_MAX); they are decoded with DecodeRunLength.
bool CheckBitmapInfo(const BITMAPINFO* info, std::size_t info_size, std::size_t bits_size, unsigned usage,
                     DibLayout& layout);
// The size a BITMAPINFO claims for itself (header, masks and table), or 0 when
// its first bytes are already refused; for callers that pass no size.
std::size_t ClaimedInfoSize(const BITMAPINFO* info, unsigned usage);
// Checks a LOGPALETTE of size bytes: version 0x300, 1 to 256 entries, all inside.
bool CheckLogPalette(const LOGPALETTE* palette, std::size_t size);

}  // namespace platform::ui
