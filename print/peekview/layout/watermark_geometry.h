// The watermark's arithmetic: its rectangle in hundredths of a percent when
// the job's watermark is loaded, the mirror between page and display
// coordinates, where it is drawn on a placement rectangle, and where a drop
// puts it.
#pragma once

#include <optional>

#include "common/preview/preview_interface.h"
#include "platform/records.h"

namespace peekview {

constexpr int kFreePosition = 9;

// Left and right mirrored across the page (10000 − right, 10000 − left).
void MirrorWatermark(WATERMARKINFO& watermark);

// The rectangle of a loaded watermark from its picture's width and signed
// height and the paper's width and height (display coordinates when mirrored).
// False, leaving the record as it was, when a side is zero.
bool PlaceLoadedWatermark(WATERMARKINFO& watermark, long picture_width, long picture_height, long paper_width,
                          long paper_height, bool mirrored);

struct WatermarkPlacement {
  RECT zoomed{};      // the placement rectangle at the zoom, from 0
  int width = 0;      // of the drawn picture
  int height = 0;
  int x = 0;          // its top-left corner in view coordinates
  int y = 0;
};

// Where the picture (bw × bh, bh > 0) is drawn on the placement rectangle
// (72 dpi) at `zoom`, with the page origin and the size, position, left and top of
// the watermark; nullopt for a placement of zero area or an empty picture.
std::optional<WatermarkPlacement> PlaceWatermark(const RECT& placement, int zoom, POINT origin, int bw, int bh,
                                                 const WATERMARKINFO& watermark, bool mirrored);

// The focus rectangle moved by (dx, dy) from `start`, normalised and kept at
// least half inside the container.
RECT DraggedFocus(const RECT& start, int dx, int dy, const RECT& container);

// The drop's left, top, right and bottom in hundredths of a percent of the
// container; nullopt for a container without area.
struct DropPlace {
  LONG left, top, right, bottom;
};
std::optional<DropPlace> DropInContainer(const RECT& focus, const RECT& container);

}  // namespace peekview
