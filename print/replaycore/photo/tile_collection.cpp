// Tiles from the bitmap elements of a page: which elements are photographs
// and what part of the page and of their bitmap each one covers.
#include <algorithm>
#include <limits>

#include "status/replay_exception.h"
#include "tile_set.h"

namespace replaycore::photo {
namespace {

constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

// Guards the narrowing casts in NewTile: rectangles are computed in 64 bits and must pass this
// test on all four edges first.
bool Fits32(std::int64_t value) { return value >= kMin32 && value <= kMax32; }

// A rectangle with exclusive right and bottom edges, wide enough that adding two 32-bit page
// coordinates cannot overflow.
struct Span64 {
  std::int64_t left, top, right, bottom;
  bool Empty() const { return left >= right || top >= bottom; }
  bool Fits() const { return Fits32(left) && Fits32(top) && Fits32(right) && Fits32(bottom); }
};

// The rectangle must already satisfy Fits. Fields not set here start at zero, and group -1 marks a
// tile that no group has claimed, which is what PlaceTiles looks for.
PexTile NewTile(std::int32_t element, std::int32_t format, std::int32_t kind, const Span64& rect) {
  PexTile tile{};
  tile.element = element;
  tile.group = -1;
  tile.left = static_cast<std::int32_t>(rect.left);
  tile.top = static_cast<std::int32_t>(rect.top);
  tile.right = static_cast<std::int32_t>(rect.right);
  tile.bottom = static_cast<std::int32_t>(rect.bottom);
  tile.format = format;
  tile.kind = kind;
  return tile;
}

std::int64_t AbsoluteHeight(const BITMAPINFOHEADER& header) {
  // Widening before negating matters for the smallest 32-bit height, whose magnitude does not fit
  // in 32 bits.
  return header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight;
}

}  // namespace

// Returns 0 for a bitmap that is not treated as a photograph, otherwise its bit count with
// kFormatTopDown added for a negative height. Depth and row order thus share one number, and tiles
// that differ in either are never grouped. The size is tested before the header is read.
std::int32_t PhotoFormat(const BITMAPINFO* info, std::size_t info_size) {
  if (!info || info_size < sizeof(BITMAPINFOHEADER)) return 0;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (header.biBitCount != 16 && header.biBitCount != 24 && header.biBitCount != 32) return 0;
  if (header.biCompression != BI_RGB && header.biCompression != BI_BITFIELDS) return 0;
  if (header.biWidth <= 0) return 0;
  return header.biBitCount + (header.biHeight < 0 ? kFormatTopDown : 0);
}

// Takes an unscaled bitmap as a tile and returns false, adding nothing, when the element does not
// qualify.
bool PexTileSet::OfferDibToDevice(std::int32_t element, const DibToDevicePayload& payload) {
  const std::int32_t format = PhotoFormat(payload.info, payload.infoSize);
  if (!format) return false;
  const BITMAPINFOHEADER& header = payload.info->bmiHeader;
  // The scan lines drawn must lie inside the bitmap, or the tile's pixels
  // would be read from outside it.
  if (payload.firstScan < 0 || payload.scanCount <= 0 ||
      static_cast<std::int64_t>(payload.firstScan) + payload.scanCount > AbsoluteHeight(header))
    return false;
  // The tile is what the clip leaves of the bitmap as placed on the page.
  const Span64 placed{payload.x, payload.y, static_cast<std::int64_t>(payload.x) + header.biWidth,
                      static_cast<std::int64_t>(payload.y) + payload.scanCount};
  const Span64 rect{std::max<std::int64_t>(placed.left, payload.clip.left),
                    std::max<std::int64_t>(placed.top, payload.clip.top),
                    std::min<std::int64_t>(placed.right, payload.clip.right),
                    std::min<std::int64_t>(placed.bottom, payload.clip.bottom)};
  if (rect.Empty() || !rect.Fits()) return false;
  PexTile tile = NewTile(element, format, kKindDibToDevice, rect);
  // One source pixel covers one page pixel, so the clipped page size is also the source size, and
  // what the clip cuts off at the left and top becomes the source offset. A bitmap 50 wide at x =
  // 100 clipped to 120..140 gives width 20 and column 20.
  tile.source_width = static_cast<std::int32_t>(rect.right - rect.left);
  tile.source_height = static_cast<std::int32_t>(rect.bottom - rect.top);
  tile.source_column = static_cast<std::int32_t>(rect.left - placed.left);
  tile.source_row = static_cast<std::int32_t>(rect.top - placed.top);
  AddTile(&tile);
  return true;
}

// Takes a scaled bitmap as a tile if it is a plain copy whose source rectangle lies within the
// bitmap. A bitmap of height zero passes PhotoFormat but fails here, since srcHeight must be
// positive.
bool PexTileSet::OfferStretchDib(std::int32_t element, const StretchDibPayload& payload) {
  if (payload.rop != bandrast::SRCCOPY) return false;
  const std::int32_t format = PhotoFormat(payload.info, payload.infoSize);
  if (!format) return false;
  const BITMAPINFOHEADER& header = payload.info->bmiHeader;
  if (payload.srcWidth <= 0 || payload.srcHeight <= 0 || payload.srcX < 0 || payload.srcY < 0 ||
      static_cast<std::int64_t>(payload.srcX) + payload.srcWidth > header.biWidth ||
      static_cast<std::int64_t>(payload.srcY) + payload.srcHeight > AbsoluteHeight(header))
    return false;
  const std::int64_t x_end = static_cast<std::int64_t>(payload.dstX) + payload.dstWidth;
  const std::int64_t y_end = static_cast<std::int64_t>(payload.dstY) + payload.dstHeight;
  // A negative destination size extends left or up from the origin, so the edges are put in order:
  // dstX = 100 with dstWidth = -40 gives 60..100.
  const Span64 rect{std::min<std::int64_t>(payload.dstX, x_end), std::min<std::int64_t>(payload.dstY, y_end),
                    std::max<std::int64_t>(payload.dstX, x_end), std::max<std::int64_t>(payload.dstY, y_end)};
  if (rect.Empty() || !rect.Fits()) return false;
  PexTile tile = NewTile(element, format, kKindStretchDib, rect);
  tile.source_width = payload.srcWidth;
  tile.source_height = payload.srcHeight;
  AddTile(&tile);
  return true;
}

// Stores a copy and returns the new number of tiles, so the added tile's index is one less.
// Nothing is sorted here: tiles must be added in ascending element order for FindTileIndex to
// work.
std::size_t PexTileSet::AddTile(const PexTile* tile) {
  if (!tile) throw ReplayException::InvalidArg();
  tiles_.push_back(*tile);
  return tiles_.size();
}

// The lists keep their storage for the next sheet's rebuild.
void PexTileSet::Clear() {
  tiles_.clear();
  groups_.clear();
  scratch_.clear();
}

// Binary search by element number; returns the index, or -1 when the element has no tile.
int FindTileIndex(const PexTile* tiles, std::size_t count, std::int32_t element) {
  if (count == 0) return -1;
  std::size_t n = count;
  std::size_t p = n / 2;
  // The window holds n entries and p sits n / 2 entries after its start. Searching for 4 among the
  // elements 0 to 4 visits p = 2 and 3 and finds it at 4.
  while (n > 1) {
    if (p >= count) return -1;  // never taken for an ascending list; unsigned wrap lands here too
    const std::int32_t here = tiles[p].element;
    if (element < here) {
      n = n / 2;
      p -= (n + 1) / 2;
    } else if (element > here) {
      p += (n + 1) / 4;
      n = (n + 1) / 2;
    } else {
      return static_cast<int>(p);
    }
  }
  // A window of one entry leaves the loop without being compared, which includes a list of a
  // single tile, so the match is tested here.
  return p < count && tiles[p].element == element ? static_cast<int>(p) : -1;
}

}  // namespace replaycore::photo
