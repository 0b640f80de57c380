/*
 * Converts a watermark between its stored form, in hundredths of a percent, and rectangles on the
 * page or view. PlaceLoadedWatermark completes a record from the picture and paper proportions,
 * and PlaceWatermark turns size and position into drawing coordinates. For a drag, DraggedFocus
 * limits the moved rectangle and DropInContainer expresses its result as parts of the container.
 * The functions share no state; they compute in 64 bits or in double and narrow the results at the
 * end.
 */
#include "layout/watermark_geometry.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace peekview {

namespace {

constexpr std::int64_t kWhole = 10000;

// Coordinates of the drawing step are 16-bit values.
int Short(std::int64_t value) { return static_cast<SHORT>(static_cast<std::uint16_t>(value)); }

// Keeps the low 32 bits, so an edge out of range wraps here, whereas the loading and drop
// functions clamp.
LONG Stored(std::int64_t value) { return static_cast<LONG>(static_cast<std::int32_t>(value)); }

}  // namespace

// Both edges are read before either is written, because each new edge comes from the opposite old
// one. Edges 1000 and 3000 become 7000 and 9000, and a second call restores them.
void MirrorWatermark(WATERMARKINFO& watermark) {
  // The fields are unsigned but hold signed positions, so the sign is restored before widening.
  const std::int64_t left = static_cast<LONG>(watermark.left);
  const std::int64_t right = static_cast<LONG>(watermark.right);
  watermark.left = static_cast<DWORD>(Stored(kWhole - right));
  watermark.right = static_cast<DWORD>(Stored(kWhole - left));
}

bool PlaceLoadedWatermark(WATERMARKINFO& watermark, long picture_width, long picture_height, long paper_width,
                          long paper_height, bool mirrored) {
  if (picture_width == 0 || picture_height == 0 || paper_width == 0 || paper_height == 0) return false;
  // Only the proportions count, so the sign of the picture height is dropped. The absolute value
  // is taken in double, where even the most negative height has one.
  const double a = static_cast<double>(picture_width) / std::abs(static_cast<double>(picture_height));
  const double p = static_cast<double>(paper_width) / static_cast<double>(paper_height);
  const double s = watermark.size_percent;
  const double left = static_cast<LONG>(watermark.left);
  const double top = static_cast<LONG>(watermark.top);
  double new_left = left, bottom = 0, right = 0;
  // A picture relatively narrower than the paper is sized by the paper's height, otherwise by its
  // width. With a = 1, p = 2 and a size of 50, the height is 5000 and the width 50 × 1 × 100 / 2 =
  // 2500, which is square on that paper.
  if (a < p) {
    const double width = std::trunc(s * a * 100 / p);
    // When mirrored, left counts from the opposite side, so the width has to be known first.
    if (mirrored) new_left = kWhole - width - left;
    bottom = top + s * 100;
    right = new_left + width;
  } else {
    if (mirrored) new_left = (100 - s) * 100 - left;
    bottom = top + std::trunc(s * p * 100 / a);
    right = new_left + s * 100;
  }
  // Extreme pictures or papers give values beyond any field: they are kept within 32 bits.
  auto stored = [](double v) {
    // Clamped while still a double, because converting an out-of-range double to an integer is
    // undefined.
    return static_cast<DWORD>(static_cast<LONG>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)));
  };
  watermark.left = stored(new_left);
  watermark.bottom = stored(bottom);
  watermark.right = stored(right);
  return true;
}

std::optional<WatermarkPlacement> PlaceWatermark(const RECT& placement, int zoom, POINT origin, int bw, int bh,
                                                 const WATERMARKINFO& watermark, bool mirrored) {
  if (placement.right == placement.left || placement.bottom == placement.top || bw <= 0 || bh <= 0) {
    return std::nullopt;
  }
  auto zoomed = [zoom](LONG v) { return static_cast<std::int64_t>(v) * zoom / 100; };
  const std::int64_t L = zoomed(placement.left), T = zoomed(placement.top);
  const std::int64_t R = zoomed(placement.right), B = zoomed(placement.bottom);
  // Cutting to 16 bits can turn a side of 65536 into 0, and a tiny side can truncate to 0 at a low
  // zoom. The test below therefore has to precede the divisions.
  const int rw = Short(R - L), rh = Short(B - T);
  if (rw == 0 || rh == 0) return std::nullopt;
  const std::int64_t s = watermark.size_percent;
  WatermarkPlacement out;
  out.zoomed = RECT{static_cast<LONG>(L), static_cast<LONG>(T), static_cast<LONG>(R), static_cast<LONG>(B)};
  // The same fit as on loading, but in pixels: a 400 × 200 placement with a square picture at size
  // 50 is limited by height and gives 100 × 100.
  if (static_cast<double>(rw) / rh > static_cast<double>(bw) / bh) {
    out.height = static_cast<int>(s * rh / 100);
    out.width = static_cast<int>(bw * (s * rh) / (std::int64_t{bh} * 100));
  } else {
    out.width = static_cast<int>(rw * s / 100);
    out.height = static_cast<int>(bh * (rw * s) / (std::int64_t{bw} * 100));
  }
  // Wide arithmetic: an extreme picture gives a size at the ends of an int,
  // and only the 16 bits the drawing step keeps matter.
  const std::int64_t ox = origin.x, oy = origin.y;
  const std::int64_t width = out.width, height = out.height;
  // Each edge position stays one pixel inside the placement. From 0 to 400 with a width of 100 and
  // an origin of 31, left is 32, centre 181 and right 330.
  int x_left = Short(L + ox + 1);
  int x_right = Short(R - width + ox - 1);
  const int x_centre = Short(L + (rw - width - 2) / 2 + ox + 1);
  const int y_top = Short(T + oy + 1);
  const int y_bottom = Short(B - height + oy - 1);
  const int y_centre = Short(T + (rh - height - 2) / 2 + oy + 1);
  // Swapping before the switch turns left positions into right ones and leaves the centre alone.
  if (mirrored) std::swap(x_left, x_right);
  // 0 is the centre; 1 to 8 run row by row from the top left and skip the centre.
  switch (watermark.position) {
    case 0: out.x = x_centre, out.y = y_centre; break;
    case 1: out.x = x_left, out.y = y_top; break;
    case 2: out.x = x_centre, out.y = y_top; break;
    case 3: out.x = x_right, out.y = y_top; break;
    case 4: out.x = x_left, out.y = y_centre; break;
    case 5: out.x = x_right, out.y = y_centre; break;
    case 6: out.x = x_left, out.y = y_bottom; break;
    case 7: out.x = x_centre, out.y = y_bottom; break;
    case 8: out.x = x_right, out.y = y_bottom; break;
    default:
      // Any other position, kFreePosition included, takes left and top as parts of the inner size.
      // A width of 402 and a left of 2500 give 100, plus the origin and 1. The mirrored flag has
      // no effect here.
      out.x = Short(L + (rw - 2) * std::int64_t{static_cast<LONG>(watermark.left)} / kWhole + ox + 1);
      out.y = Short(T + (rh - 2) * std::int64_t{static_cast<LONG>(watermark.top)} / kWhole + oy + 1);
      break;
  }
  return out;
}

RECT DraggedFocus(const RECT& start, int dx, int dy, const RECT& container) {
  // Wide arithmetic: the rectangles come from the mouse and the view, but
  // nothing here may overflow whatever they hold.
  std::int64_t left = std::int64_t{start.left} + dx, right = std::int64_t{start.right} + dx;
  std::int64_t top = std::int64_t{start.top} + dy, bottom = std::int64_t{start.bottom} + dy;
  // Edges are put in order after the move and before w and h are taken, so both sizes are zero or
  // more.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const std::int64_t w = right - left, h = bottom - top;
  const bool inside = left >= container.left && top >= container.top && right <= container.right &&
                      bottom <= container.bottom;
  if (!inside) {
    // At most half the size may hang out: a focus from -30 to 10 against a container starting at 0
    // moves to -20 to 20. The far edge is moved first because its shift is computed from the old
    // near edge.
    if (left < container.left - w / 2) right += container.left - w / 2 - left, left = container.left - w / 2;
    if (top < container.top - h / 2) bottom += container.top - h / 2 - top, top = container.top - h / 2;
    // The right and bottom limits run last and so win a conflict, which in an ordered container
    // takes an odd size and a container side of 0.
    if (right > container.right + w / 2) left -= right - (container.right + w / 2), right = container.right + w / 2;
    if (bottom > container.bottom + h / 2) top -= bottom - (container.bottom + h / 2), bottom = container.bottom + h / 2;
  }
  auto clamp = [](std::int64_t v) {
    return static_cast<LONG>(std::clamp<std::int64_t>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
  };
  return RECT{clamp(left), clamp(top), clamp(right), clamp(bottom)};
}

std::optional<DropPlace> DropInContainer(const RECT& focus, const RECT& container) {
  const std::int64_t cw = std::int64_t{container.right} - container.left;
  const std::int64_t ch = std::int64_t{container.bottom} - container.top;
  if (cw == 0 || ch == 0) return std::nullopt;
  // A focus far outside a tiny container gives parts beyond 32 bits: they are kept at the limits.
  auto part = [](std::int64_t offset, std::int64_t whole) {
    return static_cast<LONG>(std::clamp<std::int64_t>(offset * kWhole / whole, std::numeric_limits<LONG>::min(),
                                                      std::numeric_limits<LONG>::max()));
  };
  // Parts are truncated towards zero and may lie outside 0 to 10000: a focus from -20 to 20 in a
  // container from 0 to 100 gives -2000 and 2000.
  return DropPlace{part(std::int64_t{focus.left} - container.left, cw), part(std::int64_t{focus.top} - container.top, ch),
                   part(std::int64_t{focus.right} - container.left, cw),
                   part(std::int64_t{focus.bottom} - container.top, ch)};
}

}  // namespace peekview
