// Geometry of a corrected copy of a photographic element: where the copy
// draws, the size of its bitmap and the part of the group's corrected image
// it needs; and where a tile's recorded pixels lie in its element's bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "elements/payloads.h"
#include "tile_set.h"

namespace replaycore::photo {

struct CopyPlan {
  // Drawing fields of the copy's payload (kind 8: x, y, first scan, scan
  // count and clip; kind 9: destination, source and clip); the rest of the
  // element's payload is copied unchanged.
  DibToDevicePayload dib{};
  StretchDibPayload stretch{};
  // The copy's bitmap: width and signed height (negative stays top-down).
  LONG header_width = 0;
  LONG header_height = 0;
  // In the group's corrected image, inside it: the region a joined group
  // fetches; a mosaic fetches the whole tile.
  RECT region{};
  bool joined = false;
  // Nothing visible: the copy draws nothing and the engine is not asked.
  bool empty = false;
};

CopyPlan PlanDibCopy(const PexGroup& group, const PexTile& tile, const DibToDevicePayload& element);
CopyPlan PlanStretchCopy(const PexGroup& group, const PexTile& tile, const StretchDibPayload& element);

// The tile's first recorded pixel and the row stride of the element's
// bitmap, or a null pixel pointer when the element's pixels are missing or
// shorter than its rows.
struct TilePixels {
  const BYTE* pixels = nullptr;
  std::int32_t bytes_per_line = 0;
};
TilePixels LocateTilePixels(const PexTile& tile, const DibToDevicePayload& element);
TilePixels LocateTilePixels(const PexTile& tile, const StretchDibPayload& element);

}  // namespace replaycore::photo
