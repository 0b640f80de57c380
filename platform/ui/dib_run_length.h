// Run-length bitmap bits (BI_RLE8, BI_RLE4) decoded into plain rows.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/ui/dib_checks.h"

namespace platform::ui {

// Decodes the encoded bits of a checked run-length layout (layout.image_size
// bytes at `bits`) into layout.height bottom-up rows of layout.stride bytes.
// Pixels the codes skip (end of line, delta, end of bitmap) keep colour index
// 0. Whatever the bytes, nothing is read past the encoded size and nothing
// written outside the rows: runs past a row's end or the last row are cut,
// and bits that end without the end-of-bitmap code leave the rest at 0.
// Returns true when the bits ended with the end-of-bitmap code and no run
// had to be cut.
bool DecodeRunLength(const BYTE* bits, const DibLayout& layout, std::vector<BYTE>& rows);

}  // namespace platform::ui
