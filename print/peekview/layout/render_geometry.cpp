/*
 * Computes the size of a render's bitmap and writes the header that starts its block.
 * ComputeRenderGeometry zooms the edges of the area, derives the sides, scale and block size from
 * them, and sets renderable only once all of it holds; an early return leaves that flag false.
 * WriteBandHeader is separate and takes the sides as given.
 */
#include "layout/render_geometry.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace peekview {

namespace {

std::int64_t ToZoomed(std::int64_t dots, std::int64_t resolution, std::int64_t zoom) {
  // Two truncating divisions, in this order: 105 dots at 600 dpi and zoom 200 give 12, then 24,
  // where one combined division would give 25.
  return (dots * 72 / resolution) * zoom / 100;
}

void PutLittle32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

RenderGeometry ComputeRenderGeometry(const RECT& area, int resolution, int zoom) {
  RenderGeometry geometry;
  const std::int64_t dots_width = std::int64_t{area.right} - area.left;
  const std::int64_t dots_height = std::int64_t{area.bottom} - area.top;
  if (resolution <= 0 || zoom <= 0 || dots_width <= 0 || dots_height <= 0) return geometry;
  const std::int64_t left = ToZoomed(area.left, resolution, zoom);
  const std::int64_t top = ToZoomed(area.top, resolution, zoom);
  const std::int64_t right = ToZoomed(area.right, resolution, zoom);
  const std::int64_t bottom = ToZoomed(area.bottom, resolution, zoom);
  const std::int64_t width = right - left;
  const std::int64_t height = bottom - top;
  // The largest int is itself excluded because it is odd, and rounding the width up to even would
  // overflow. A small area whose zoomed side truncates to 0 also stops here.
  if (width <= 0 || height <= 0 || width >= std::numeric_limits<int>::max() ||
      height >= std::numeric_limits<int>::max()) {
    return geometry;
  }
  geometry.zoomed = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                         static_cast<LONG>(bottom)};
  geometry.scale = static_cast<int>(std::min(width * 10000 / dots_width, height * 10000 / dots_height));
  // Rounded up to even over the full width: a 16-bit cut would hand the host
  // a block narrower than the rows it writes.
  geometry.band_width = static_cast<int>((width + 1) & ~std::int64_t{1});
  geometry.band_height = static_cast<int>(height);
  // W × 256 bytes is 64 rows of 32-bit pixels, and the + 1 covers the remainder: a height of 100
  // gets 2 groups, or 128 rows. Even the largest accepted sides stay within 64 bits.
  geometry.block_bytes =
      static_cast<std::uint64_t>(height / 64 + 1) * static_cast<std::uint64_t>(geometry.band_width) * 256 +
      kBandHeaderBytes;
  // Kept apart from renderable: a block too large for the field still leaves renderable true, so
  // callers have to look at both.
  geometry.block_fits_entry = geometry.block_bytes <= std::numeric_limits<std::uint32_t>::max();
  geometry.renderable = true;
  return geometry;
}

void WriteBandHeader(std::uint8_t* block, int width, int height) {
  // Must come first, since the fields not written below rely on being zero. The block needs room
  // for at least kBandHeaderBytes.
  std::memset(block, 0, kBandHeaderBytes);
  PutLittle32(block + 0, 40);
  PutLittle32(block + 4, static_cast<std::uint32_t>(width));
  PutLittle32(block + 8, static_cast<std::uint32_t>(height));
  block[12] = 1;
  block[14] = 32;
  PutLittle32(block + 16, 3);
  PutLittle32(block + 40, 0x000000FF);
  PutLittle32(block + 44, 0x0000FF00);
  PutLittle32(block + 48, 0x00FF0000);
}

}  // namespace peekview
