// Zoom arithmetic of the frame's commands and the page view: steps in and
// out, the fit of a page into the view, the paper size at a zoom, the page
// origin and the mouse zoom about a clicked point. Zoom is in percent of the
// 72-dpi size.
#pragma once

#include <optional>

#include "platform/records.h"

namespace peekview {

constexpr int kMinimumZoom = 25;
constexpr int kMaximumZoom = 200;
// The margin around the page in the view, in pixels.
constexpr int kViewMargin = 62;

// The zoom-in and zoom-out commands: the new zoom, or none when it would
// not change.
std::optional<int> CommandZoomIn(int zoom);
std::optional<int> CommandZoomOut(int zoom);

// Device dots to 72 dpi (integer division); 0 for a resolution of 0.
int DotsTo72(int dots, int resolution);

// The zoom that fits a page of pw × ph (72 dpi) into a client area of
// w × h: at least 25, no upper limit. None for a paper side of 0.
std::optional<int> FitZoomPercent(int paper_width, int paper_height, int client_width, int client_height);

// The size of a 72-dpi paper side at zoom z when the view is at z0 (0 before
// the first zoom): scaled by z0, then by z / z0.
int PaperSideAtZoom(int side72, int old_zoom, int new_zoom);

// The page's top-left corner in the view: centred when the zoomed paper and
// its margin fit, else 31; after a mouse zoom the centring point when it is
// not negative, else 31.
POINT PageOrigin(int client_width, int client_height, int paper_width, int paper_height, bool mouse_zoomed,
                 POINT centring);

struct MouseZoomResult {
  int zoom = 0;
  POINT centring{};
  int extent_x = 0;
  int extent_y = 0;
  POINT scroll{};  // scroll positions after the zoom
};

// A click in zoom mode at `page_point` (page coordinates, inside the page of
// page_width × page_height at `zoom`); zoom_in false for the right button.
// None when the click changes nothing (outside the page, or at the limit).
std::optional<MouseZoomResult> MouseZoom(int zoom, bool zoom_in, POINT page_point, int page_width,
                                         int page_height, int client_width, int client_height);

}  // namespace peekview
