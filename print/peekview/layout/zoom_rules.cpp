/*
 * Does the integer arithmetic behind the view's zooming and page placement. The command steps, the
 * fit and the mouse zoom each yield a new percentage or nothing, while PaperSideAtZoom and
 * PageOrigin turn a zoom into a paper size and a corner. MouseZoom also returns a centring point,
 * in the form PageOrigin takes after a mouse zoom. Nothing is stored here, so the caller keeps the
 * current zoom.
 */
#include "layout/zoom_rules.h"

#include <cstdint>

namespace peekview {

std::optional<int> CommandZoomIn(int zoom) {
  int z = zoom * 2;
  // 100 doubles to 200 and 99 to 198; 200 doubles to 400, is cut back to 200 and so reports no
  // change.
  if (z > 198) z = kMaximumZoom;
  if (z == zoom) return std::nullopt;
  return z;
}

std::optional<int> CommandZoomOut(int zoom) {
  int z = zoom / 2;
  // 30 halves to 15 and is raised to 25; at 25 the result is the same zoom, so none is returned.
  if (z <= kMinimumZoom) z = kMinimumZoom;
  if (z == zoom) return std::nullopt;
  return z;
}

int DotsTo72(int dots, int resolution) {
  if (resolution <= 0) return 0;
  return static_cast<int>(std::int64_t{dots} * 72 / resolution);
}

std::optional<int> FitZoomPercent(int pw, int ph, int w, int h) {
  if (pw <= 0 || ph <= 0) return std::nullopt;
  // pw / w >= ph / h, compared exactly without dividing by a client side of 0.
  std::int64_t z = 0;
  // The tighter side decides. A 595 × 842 page in an 800 × 600 client is limited by height: (600 -
  // 62) × 100 / 842 = 63.
  if (std::int64_t{pw} * h >= std::int64_t{ph} * w) {
    z = (std::int64_t{w} - kViewMargin) * 100 / pw;
  } else {
    z = (std::int64_t{h} - kViewMargin) * 100 / ph;
  }
  // Also catches a client smaller than the margin, where the result is negative.
  if (z < kMinimumZoom) z = kMinimumZoom;
  return static_cast<int>(z);
}

int PaperSideAtZoom(int side72, int old_zoom, int new_zoom) {
  if (old_zoom <= 0) return static_cast<int>(std::int64_t{side72} * new_zoom / 100);
  // Truncates at the old zoom first: a side of 595 going from 63 to 126 gives 374, then 748, not
  // the 749 of a direct calculation.
  const std::int64_t at_old = std::int64_t{side72} * old_zoom / 100;
  return static_cast<int>(at_old * new_zoom / old_zoom);
}

POINT PageOrigin(int cw, int ch, int pw, int ph, bool mouse_zoomed, POINT centring) {
  POINT origin{};
  if (mouse_zoomed) {
    // Each axis falls back to 31 on its own.
    origin.x = centring.x >= 0 ? centring.x : 31;
    origin.y = centring.y >= 0 ? centring.y : 31;
    return origin;
  }
  // A paper of 500 in a client of 800 passes, as 281 < 400, and starts at 400 - 250 = 150.
  origin.x = (pw + kViewMargin) / 2 < cw / 2 ? cw / 2 - pw / 2 : 31;
  origin.y = (ph + kViewMargin) / 2 < ch / 2 ? ch / 2 - ph / 2 : 31;
  return origin;
}

std::optional<MouseZoomResult> MouseZoom(int zoom, bool zoom_in, POINT point, int page_width, int page_height,
                                         int client_width, int client_height) {
  if (zoom <= 0) return std::nullopt;
  if (zoom_in ? zoom == kMaximumZoom : zoom == kMinimumZoom) return std::nullopt;
  if (point.x < 0 || point.y < 0 || point.x >= page_width || point.y >= page_height) return std::nullopt;
  int z = 0;
  if (zoom_in) {
    z = zoom * 2;
    if (z >= kMaximumZoom) z = kMaximumZoom;
  } else {
    z = zoom / 2;
    if (z <= kMinimumZoom) z = kMinimumZoom;
  }
  if (z == zoom) return std::nullopt;
  MouseZoomResult result;
  result.zoom = z;
  const std::int64_t new_width = std::int64_t{page_width} * z / zoom;
  const std::int64_t new_height = std::int64_t{page_height} * z / zoom;
  // Puts the clicked point at the client's centre. With a client width of 800 and zoom 100 to 200,
  // a click at 100 gives 200; a click at 300 gives -200, which becomes a scroll position of 200
  // below.
  result.centring.x = static_cast<LONG>(client_width / 2 - std::int64_t{point.x} * z / zoom);
  result.centring.y = static_cast<LONG>(client_height / 2 - std::int64_t{point.y} * z / zoom);
  result.extent_x = static_cast<int>(result.centring.x > 0 ? new_width + result.centring.x + 31 : 2 * new_width + 31);
  result.extent_y =
      static_cast<int>(result.centring.y > 0 ? new_height + result.centring.y + 31 : 2 * new_height + 31);
  result.scroll.x = result.centring.x > 0 ? 0 : -result.centring.x;
  result.scroll.y = result.centring.y > 0 ? 0 : -result.centring.y;
  return result;
}

}  // namespace peekview
