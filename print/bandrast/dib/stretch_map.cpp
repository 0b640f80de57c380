#include "dib/stretch_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dib/dib_reader.h"

namespace bandrast {

namespace {

struct StretchBox {
  std::int64_t left, top, right, bottom;
  bool empty() const { return left >= right || top >= bottom; }
};

StretchBox Intersect(const StretchBox& a, const StretchBox& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

StretchBox FromRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Positions beyond this many 16.16 units lie far outside any band; holding
// them there keeps every later sum inside 64 bits.
constexpr double kFixedLimit = 9007199254740992.0;  // 2^53

// v pixels as 16.16, rounded half up and truncated toward zero.
std::int64_t ToFixed(double v) {
  double fixed = v * 65536.0 + 0.5;
  fixed = std::clamp(fixed, -kFixedLimit, kFixedLimit);
  return static_cast<std::int64_t>(fixed);
}

// A source coordinate held to [0, limit] before it becomes an integer.
int ClampToSource(double v, int limit) {
  return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
}

// The 16.16 walk along one axis of the whole destination: edge0 and edge1
// place the whole source range's two ends (page coordinates), count source
// units lie between them, and the walk starts at the upper (left) edge of the
// `skipped`-th unit in reading order.
struct WholeWalk {
  std::int64_t step, first_edge;
};

WholeWalk WholeDestinationWalk(std::int64_t edge0, std::int64_t edge1, int count, int skipped) {
  const std::int64_t extent = edge1 > edge0 ? edge1 - edge0 : edge0 - edge1;
  const std::int64_t step = extent / count;
  // skipped < count, so the product stays within the extent (at most 2^54).
  return {step, std::min(edge0, edge1) + step * skipped};
}

}  // namespace

DibStretchRequest DibStretchRequest::ForRows(LONG x, LONG y, LONG startScan, LONG numScans, const RECT& clip,
                                             const RECT& band, int sourceWidth, int sourceHeight, bool topDown) {
  DibStretchRequest request;
  request.dstX = x;
  request.dstY = y;
  request.dstW = sourceWidth;
  request.dstH = numScans;
  request.srcX = 0;
  request.srcY = startScan;
  request.srcW = sourceWidth;
  request.srcH = numScans;
  request.clip = clip;
  request.band = band;
  request.sourceWidth = sourceWidth;
  request.sourceHeight = sourceHeight;
  request.topDown = topDown;
  return request;
}

DibStretchOutcome MapDibRects(const DibStretchRequest& request, DibStretchPlan& plan) {
  plan = DibStretchPlan{};
  // The destination, ordered; 64 bits so that a far position plus a large size
  // cannot wrap around.
  const std::int64_t x_end = std::int64_t{request.dstX} + request.dstW;
  const std::int64_t y_end = std::int64_t{request.dstY} + request.dstH;
  StretchBox destination{std::min<std::int64_t>(request.dstX, x_end), std::min<std::int64_t>(request.dstY, y_end),
                  std::max<std::int64_t>(request.dstX, x_end), std::max<std::int64_t>(request.dstY, y_end)};
  // A clip of four zeros is empty here, never "no clip".
  // No band spans 2^31 pixels; holding that keeps every size below in an int.
  const StretchBox band = FromRect(request.band);
  if (band.right - band.left > INT32_MAX || band.bottom - band.top > INT32_MAX) return DibStretchOutcome::kOutsideClip;
  StretchBox visible = Intersect(destination, FromRect(request.clip));
  if (visible.empty()) return DibStretchOutcome::kOutsideClip;
  visible = Intersect(visible, band);
  if (visible.empty()) return DibStretchOutcome::kOutsideClip;
  // From here the destination sizes are non-zero: the visible part lies inside it.

  const int width = request.sourceWidth;
  const int height = request.sourceHeight;
  if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide) return DibStretchOutcome::kEmptySource;

  // Source rows count from the bottom of the picture. For a top-down bitmap
  // turn the rectangle into stored rows reaching down from H - srcY; its
  // negative height makes the reading order follow the storage.
  double src_x = request.srcX, src_y = request.srcY, src_w = request.srcW, src_h = request.srcH;
  if (request.topDown) {
    src_y = height - src_y;
    src_h = -src_h;
  }
  const int sign_y = src_h < 0 ? -1 : 1;
  const int sign_x = src_w < 0 ? -1 : 1;
  // A zero source size with a non-zero origin is widened to the pixel before it.
  if (src_h == 0 && src_y != 0) {
    src_y -= 1;
    src_h = 1;
  }
  if (src_w == 0 && src_x != 0) {
    src_x -= 1;
    src_w = 1;
  }
  const double dst_x = request.dstX, dst_y = request.dstY, dst_w = request.dstW, dst_h = request.dstH;
  const double ty = src_h / dst_h;
  const double tx = src_w / dst_w;
  // Source row of destination row y: u - ty * y; source column of x: w + tx * x.
  const double u = ty * (dst_y + dst_h) + src_y;
  const double w = src_x - dst_x * tx;

  const double top = static_cast<double>(visible.top), bottom = static_cast<double>(visible.bottom);
  const double left = static_cast<double>(visible.left), right = static_cast<double>(visible.right);
  double y0, y1, x0, x1;
  if (sign_y == (dst_h < 0 ? -1 : 1)) {
    y0 = std::floor(u - ty * bottom);
    y1 = std::ceil(u - ty * top);
  } else {
    y0 = std::floor(u - ty * top);
    y1 = std::ceil(u - ty * bottom);
  }
  if (sign_x == (dst_w < 0 ? -1 : 1)) {
    x0 = std::floor(w + tx * left);
    x1 = std::ceil(w + tx * right);
  } else {
    x0 = std::floor(w + tx * right);
    x1 = std::ceil(w + tx * left);
  }
  const int row0 = ClampToSource(y0, height), row1 = ClampToSource(y1, height);
  const int col0 = ClampToSource(x0, width), col1 = ClampToSource(x1, width);
  // An empty range ends here, before ty or tx (possibly zero) divides anything.
  if (row1 <= row0 || col1 <= col0) return DibStretchOutcome::kEmptySource;

  const std::int64_t band_left = request.band.left, band_top = request.band.top;
  const std::int64_t ext_y0 = ToFixed((u - row1) / ty) - band_top * 65536;
  const std::int64_t ext_y1 = ToFixed((u - row0) / ty) - band_top * 65536;
  const std::int64_t ext_x0 = ToFixed((col0 - w) / tx) - band_left * 65536;
  const std::int64_t ext_x1 = ToFixed((col1 - w) / tx) - band_left * 65536;

  plan.srcX0 = col0;
  plan.srcY0 = row0;
  plan.srcWidth = col1 - col0;
  plan.srcHeight = row1 - row0;
  plan.visible = RECT{static_cast<LONG>(visible.left), static_cast<LONG>(visible.top),
                      static_cast<LONG>(visible.right), static_cast<LONG>(visible.bottom)};
  plan.visibleLeft = static_cast<int>(visible.left - band_left);
  plan.visibleTop = static_cast<int>(visible.top - band_top);
  plan.visibleWidth = static_cast<int>(visible.right - visible.left);
  plan.visibleHeight = static_cast<int>(visible.bottom - visible.top);
  plan.extentX0 = ext_x0;
  plan.extentY0 = ext_y0;
  plan.extentWidth = ext_x1 - ext_x0;
  plan.extentHeight = ext_y1 - ext_y0;
  // The source sizes are positive, so an axis is mirrored when its extent is negative.
  plan.mirrorX = plan.extentWidth < 0;
  plan.mirrorY = plan.extentHeight < 0;
  // The steps and start positions come from the whole destination, so every
  // band (and every clip) places each source row and column where one call
  // for the whole page would: the 16.16 walk never restarts at a band edge.
  const double dest_top = static_cast<double>(destination.top), dest_bottom = static_cast<double>(destination.bottom);
  const double dest_left = static_cast<double>(destination.left), dest_right = static_cast<double>(destination.right);
  double g_y0, g_y1, g_x0, g_x1;
  if (sign_y == (dst_h < 0 ? -1 : 1)) {
    g_y0 = std::floor(u - ty * dest_bottom);
    g_y1 = std::ceil(u - ty * dest_top);
  } else {
    g_y0 = std::floor(u - ty * dest_top);
    g_y1 = std::ceil(u - ty * dest_bottom);
  }
  if (sign_x == (dst_w < 0 ? -1 : 1)) {
    g_x0 = std::floor(w + tx * dest_left);
    g_x1 = std::ceil(w + tx * dest_right);
  } else {
    g_x0 = std::floor(w + tx * dest_right);
    g_x1 = std::ceil(w + tx * dest_left);
  }
  const int whole_row0 = ClampToSource(g_y0, height), whole_row1 = ClampToSource(g_y1, height);
  const int whole_col0 = ClampToSource(g_x0, width), whole_col1 = ClampToSource(g_x1, width);
  // The band's source range lies inside the whole one (the visible part lies
  // inside the destination), so neither is empty and every index below is >= 0.
  const WholeWalk rows = WholeDestinationWalk(ToFixed((u - whole_row1) / ty), ToFixed((u - whole_row0) / ty),
                                              whole_row1 - whole_row0,
                                              plan.mirrorY ? row0 - whole_row0 : whole_row1 - row1);
  const WholeWalk columns = WholeDestinationWalk(ToFixed((whole_col0 - w) / tx), ToFixed((whole_col1 - w) / tx),
                                                 whole_col1 - whole_col0,
                                                 plan.mirrorX ? whole_col1 - col1 : col0 - whole_col0);
  plan.xStep = columns.step;
  plan.yStep = rows.step;
  plan.xStart = columns.first_edge - static_cast<std::int64_t>(visible.left) * 65536;
  plan.yStart = rows.first_edge - static_cast<std::int64_t>(visible.top) * 65536;
  return DibStretchOutcome::kReady;
}

bool HasUnitColumnRuns(const DibStretchPlan& plan) {
  const std::int64_t first_edge = plan.xStart + 0x8000;
  return plan.xStep == 65536 && first_edge >= 0 && first_edge < 65536;
}

void BuildColumnRuns(const DibStretchPlan& plan, std::vector<std::int32_t>& runs) {
  runs.assign(static_cast<std::size_t>(std::max(plan.srcWidth, 0)), 0);
  if (HasUnitColumnRuns(plan)) {
    std::fill_n(runs.begin(), std::min(plan.srcWidth, plan.visibleWidth), 1);
    return;
  }
  std::int64_t acc = plan.xStart + 0x8000;
  std::int64_t done = 0;
  for (std::int32_t& run : runs) {
    acc += plan.xStep;
    // acc / 65536 truncated toward zero; a negative acc clamps to 0 either way.
    std::int64_t end = std::clamp<std::int64_t>(acc < 0 ? 0 : acc >> 16, 0, plan.visibleWidth);
    run = static_cast<std::int32_t>(end - done);
    done = end;
  }
}

std::vector<int> ColumnSources(const DibStretchPlan& plan) {
  std::vector<std::int32_t> runs;
  BuildColumnRuns(plan, runs);
  std::vector<int> sources(static_cast<std::size_t>(std::max(plan.visibleWidth, 0)), -1);
  std::size_t column = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (std::int32_t n = 0; n < runs[i]; ++n) sources[column++] = plan.SourceColumn(static_cast<int>(i));
  }
  return sources;
}

}  // namespace bandrast
