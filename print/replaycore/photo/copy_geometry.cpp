/*
 * Works out where a corrected copy draws, how large its bitmap is and which part of the group's
 * corrected image fills it, and finds a tile's source pixels in its element. Both planners start
 * from the element's payload and branch on whether the group is joined: a mosaic tile keeps its
 * whole size, while a joined group is cut to the visible part of its rectangle. The locating
 * functions turn GDI's scan line or source coordinates into a stored row, check the tile's extent,
 * and leave the checks against the buffer to Locate.
 */
#include "copy_geometry.h"

#include <algorithm>
#include <limits>

#include "elements/dib_utils.h"

namespace replaycore::photo {
namespace {

RECT Intersect(const RECT& a, const RECT& b) {
  const RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return RECT{0, 0, 0, 0};
  return r;
}

bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

RECT GroupRect(const PexGroup& group) { return RECT{group.left, group.top, group.right, group.bottom}; }

RECT OutputImage(const PexGroup& group) {
  // A negative output size becomes zero, so anything cut to this image comes out empty.
  return RECT{0, 0, std::max(group.output_width, 0), std::max(group.output_height, 0)};
}

// Sizes of a page rectangle, clamped: a group may span more than 32 bits.
LONG Clamp32(std::int64_t value) {
  return static_cast<LONG>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max()));
}
LONG Width(const RECT& r) { return Clamp32(static_cast<std::int64_t>(r.right) - r.left); }
LONG Height(const RECT& r) { return Clamp32(static_cast<std::int64_t>(r.bottom) - r.top); }

// `r` moved by (-dx, -dy) and cut to the output image.
RECT ToOutputImage(const RECT& r, std::int64_t dx, std::int64_t dy, const PexGroup& group) {
  const RECT image = OutputImage(group);
  // The 64-bit offsets widen each subtraction. After the cut all four edges lie between 0 and the
  // output size, so narrowing them back to LONG loses nothing.
  const std::int64_t left = std::max<std::int64_t>(r.left - dx, image.left);
  const std::int64_t top = std::max<std::int64_t>(r.top - dy, image.top);
  const std::int64_t right = std::min<std::int64_t>(r.right - dx, image.right);
  const std::int64_t bottom = std::min<std::int64_t>(r.bottom - dy, image.bottom);
  if (left >= right || top >= bottom) return RECT{0, 0, 0, 0};
  return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)};
}

bool TopDown(const BITMAPINFO* info) { return info && info->bmiHeader.biHeight < 0; }

LONG Signed(LONG height, bool top_down) { return top_down ? -height : height; }

// Offsets into a bitmap of `stride` bytes per row and `rows` rows, or null
// when the bits do not hold every row.
TilePixels Locate(const void* bits, std::size_t bits_size, const BITMAPINFO* info, std::size_t info_size,
                  std::int64_t row, std::int64_t column) {
  if (!bits || !info || info_size < sizeof(BITMAPINFOHEADER)) return {};
  const BITMAPINFOHEADER& header = info->bmiHeader;
  const std::uint64_t stride = DibStride(header);
  const std::uint64_t bytes_per_pixel = header.biBitCount / 8;
  // Depths below 8 bits give zero bytes per pixel and are refused, and the stride has to fit the
  // 32-bit bytes_per_line.
  if (stride == 0 || bytes_per_pixel == 0 || stride > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    return {};
  if (DibImageSize(header) > bits_size) return {};
  const std::int64_t height = header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight;
  // Row is an index in storage order, not a distance from the top of the picture. Only the first
  // pixel is tested here; the callers have already checked that the tile's far edges stay inside
  // the bitmap.
  if (row < 0 || column < 0 || row >= height || column >= header.biWidth) return {};
  TilePixels result;
  result.pixels = static_cast<const BYTE*>(bits) + static_cast<std::uint64_t>(row) * stride +
                  static_cast<std::uint64_t>(column) * bytes_per_pixel;
  result.bytes_per_line = static_cast<std::int32_t>(stride);
  return result;
}

}  // namespace

CopyPlan PlanDibCopy(const PexGroup& group, const PexTile& tile, const DibToDevicePayload& element) {
  CopyPlan plan;
  plan.dib = element;
  // The copy's bitmap holds just the rows it draws, so its scan lines start again at 0.
  plan.dib.firstScan = 0;
  const bool top_down = TopDown(element.info);
  plan.joined = group.joined != 0;
  if (plan.joined) {
    const RECT visible = Intersect(element.clip, GroupRect(group));
    // Page pixels: the group's corrected image lies over its rectangle.
    plan.region = Empty(visible) ? RECT{0, 0, 0, 0} : ToOutputImage(visible, group.left, group.top, group);
    plan.empty = Empty(plan.region);
    const RECT drawn =
        plan.empty ? RECT{0, 0, 0, 0}
                   : RECT{Clamp32(static_cast<std::int64_t>(plan.region.left) + group.left),
                          Clamp32(static_cast<std::int64_t>(plan.region.top) + group.top),
                          Clamp32(static_cast<std::int64_t>(plan.region.right) + group.left),
                          Clamp32(static_cast<std::int64_t>(plan.region.bottom) + group.top)};
    // The place comes from the region moved back to the page, not from the visible rectangle,
    // because the output image may be smaller than the group. With a group from 100 to 300, an
    // output width of 150 and a clip from 200 to 400, the visible part is 200 to 300, the region
    // 100 to 150, and the copy draws 200 to 250.
    plan.dib.x = drawn.left;
    plan.dib.y = drawn.top;
    plan.dib.scanCount = Height(drawn);
    plan.dib.clip = drawn;
    // The pixel buffer is sized from this header while the engine is asked for the region, so the
    // two sizes must agree.
    plan.header_width = Width(drawn);
    plan.header_height = Signed(Height(drawn), top_down);
    return plan;
  }
  // A mosaic tile is drawn at its own place and size.
  plan.dib.x = tile.left;
  plan.dib.y = tile.top;
  // The clip stays the element's own here, unlike in the joined case.
  plan.dib.scanCount = tile.source_height;
  plan.header_width = tile.source_width;
  plan.header_height = Signed(tile.source_height, top_down);
  plan.region = RECT{0, 0, tile.source_width, tile.source_height};
  return plan;
}

CopyPlan PlanStretchCopy(const PexGroup& group, const PexTile& tile, const StretchDibPayload& element) {
  CopyPlan plan;
  plan.stretch = element;
  // The copy's bitmap contains only the part being drawn, so its source rectangle starts at the
  // origin.
  plan.stretch.srcX = plan.stretch.srcY = 0;
  const bool top_down = TopDown(element.info);
  plan.joined = group.joined != 0;
  // A mosaic tile keeps the element's destination and clip; only the source size changes, to that
  // of the tile.
  if (!plan.joined) {
    plan.stretch.srcWidth = tile.source_width;
    plan.stretch.srcHeight = tile.source_height;
    plan.header_width = tile.source_width;
    plan.header_height = Signed(tile.source_height, top_down);
    plan.region = RECT{0, 0, tile.source_width, tile.source_height};
    return plan;
  }
  const RECT visible = Intersect(element.clip, GroupRect(group));
  RECT source{0, 0, 0, 0};
  if (!Empty(visible) && group.output_width > 0 && group.output_height > 0) {
    // The group drawn as one stretched bitmap over its rectangle; rows of
    // the corrected image are counted from its top.
    StretchSteps steps;
    MapStretchRects(&source, &steps, group.left, group.top, Width(GroupRect(group)), Height(GroupRect(group)), 0, 0,
                    group.output_width, group.output_height, visible, group.output_width, group.output_height,
                    true);
    // With no offset this only cuts the mapped rectangle to the corrected image, so the engine is
    // not asked for pixels beyond it.
    source = ToOutputImage(source, 0, 0, group);
  }
  plan.region = source;
  plan.empty = Empty(source);
  const RECT drawn = plan.empty ? RECT{0, 0, 0, 0} : visible;
  // The copy keeps the element's mirroring.
  if (element.dstWidth <= 0) {
    // A mirrored destination starts at its far edge and has a negative extent: drawn from 10 to
    // 60, it gets dstX 60 and dstWidth -50. The vertical case below works the same way.
    plan.stretch.dstX = drawn.right;
    plan.stretch.dstWidth = drawn.left - drawn.right;
  } else {
    plan.stretch.dstX = drawn.left;
    plan.stretch.dstWidth = Width(drawn);
  }
  if (element.dstHeight <= 0) {
    plan.stretch.dstY = drawn.bottom;
    plan.stretch.dstHeight = drawn.top - drawn.bottom;
  } else {
    plan.stretch.dstY = drawn.top;
    plan.stretch.dstHeight = Height(drawn);
  }
  plan.stretch.srcWidth = Width(source);
  plan.stretch.srcHeight = Height(source);
  plan.stretch.clip = drawn;
  plan.header_width = Width(source);
  plan.header_height = Signed(Height(source), top_down);
  return plan;
}

TilePixels LocateTilePixels(const PexTile& tile, const DibToDevicePayload& element) {
  if (!element.info) return {};
  const BITMAPINFOHEADER& header = element.info->bmiHeader;
  // Widened before the sign change, as the lowest 32-bit height has no positive 32-bit
  // counterpart.
  const std::int64_t height = header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight;
  // The placed scan lines, counted from the top of the tile's first row.
  std::int64_t row;
  if (header.biHeight < 0) {
    // Scan lines are numbered from the bottom of the picture even when rows are stored top first.
    // With height 100, firstScan 10, scanCount 30 and source_row 5, the tile starts at stored row
    // 65.
    row = height - element.firstScan - element.scanCount + tile.source_row;
  } else {
    // Stored rows run upwards here, so the result is the tile's lowest row: with firstScan 10,
    // scanCount 30, source_row 5 and source_height 8 it is 27, and the tile fills stored rows 27
    // to 34.
    row = static_cast<std::int64_t>(element.firstScan) + element.scanCount - tile.source_row - tile.source_height;
  }
  if (row + tile.source_height > height) return {};
  if (static_cast<std::int64_t>(tile.source_column) + tile.source_width > header.biWidth) return {};
  return Locate(element.bits, element.bitsSize, element.info, element.infoSize, row, tile.source_column);
}

TilePixels LocateTilePixels(const PexTile& tile, const StretchDibPayload& element) {
  if (!element.info) return {};
  const BITMAPINFOHEADER& header = element.info->bmiHeader;
  const std::int64_t height = header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight;
  // The source rectangle is counted from the bottom of the picture: with height 100, srcY 10 and
  // srcHeight 30, a top-down bitmap starts at stored row 60 and a bottom-up one at row 10.
  const std::int64_t row = header.biHeight < 0
                               ? height - element.srcY - element.srcHeight
                               : static_cast<std::int64_t>(element.srcY);
  if (row + tile.source_height > height) return {};
  if (static_cast<std::int64_t>(element.srcX) + tile.source_width > header.biWidth) return {};
  return Locate(element.bits, element.bitsSize, element.info, element.infoSize, row, element.srcX);
}

}  // namespace replaycore::photo
