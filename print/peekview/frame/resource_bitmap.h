// Bitmaps of the library's resources: the stored header and rows (a packed
// bitmap), read in place or copied into a bitmap object.
#pragma once

#include <optional>

#include "platform/ui/gdi.h"

namespace peekview {

struct PackedBitmap {
  const BITMAPINFO* info = nullptr;
  const void* bits = nullptr;
  int width = 0;
  int height = 0;
};

// Bitmap resource `id` of the current resource module, checked against its
// size; none when it is missing or malformed.
std::optional<PackedBitmap> FindBitmapResource(UINT id);
// A bitmap object holding a copy of bitmap resource `id`; NULL when missing.
HBITMAP CreateBitmapFromResource(UINT id);

}  // namespace peekview
