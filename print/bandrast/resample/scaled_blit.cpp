// Blits of the resampling device. The visible rectangle is found in source
// units as on the direct devices; each of its rows and columns relative to the
// band is sampled, the sampled source pixels are gathered into a bitmap at the
// target resolution, and the 24-bit target device blits it under the same
// raster operation. So every raster operation, source format and brush draws
// exactly as on the direct devices, and at equal resolutions byte for byte
// the same.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "blit/blit_op.h"
#include "resample/scaled_device.h"

namespace bandrast {
namespace {

// A gathered bitmap covers at most this many pixels per side, so its sizes fit
// the bitmap's 16-bit fields; larger blits are gathered in pieces.
constexpr std::size_t kPiece = 8192;

struct Sample {
  long long target;  // band-relative target column or row
  long long unit;    // absolute source unit
};

}  // namespace

SHORT BrsScaledDevice::BitBlt(INT dstX, INT dstY, const BITMAP* source, INT srcX, INT srcY, INT width, INT height,
                              DWORD rop, const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) {
  if (!drawMode || !clip) return 0;
  BrsTargetDevice& target = *target_;
  target.PrepareBrush(nullptr, brush, drawMode);
  const unsigned index = RopIndex(rop);
  if (RopUsesPattern(index) && target.prepared_brush().kind() == BrsPreparedBrush::kNone) return 1;
  if (index == 0xAA) return 1;

  // The visible rectangle in source units.
  const long long x0 = static_cast<long long>(dstX) + offset_.x, y0 = static_cast<long long>(dstY) + offset_.y;
  Box visible{x0, y0, x0 + width, y0 + height};
  visible = ClipArea(visible, MovedClip(*clip, offset_.x, offset_.y));
  const bool usesSource = RopUsesSource(index);
  bool monochrome = false;
  if (usesSource) {
    if (!source || !source->bmBits) return 0;
    monochrome = source->bmPlanes == 1 && source->bmBitsPixel == 1;
    visible = visible.Intersect({x0 - srcX, y0 - srcY, x0 - srcX + source->bmWidth, y0 - srcY + source->bmHeight});
  }
  const RECT bandS = BandInSource();
  visible = visible.Intersect(Box::Of(bandS));
  if (visible.Empty()) return 1;

  // Sampled columns and rows: band-relative target pixel and the unit it shows.
  std::vector<Sample> columns, rows;
  for (long long s = visible.left; s < visible.right; ++s) {
    const long long c = SampledColumn(s - bandS.left);
    if (c >= 0) columns.push_back({c, s});
  }
  for (long long t = visible.top; t < visible.bottom; ++t) {
    const long long r = SampledRow(t - bandS.top);
    if (r >= 0) rows.push_back({r, t});
  }
  if (columns.empty() || rows.empty()) return 1;

  // Non-monochrome sources give three bytes per pixel on a colour device (and
  // for the row bitmaps of a bitmap call), else one gray byte.
  const bool threeBytes = descriptor_.depth == 24 || colourRows_;
  const long long firstX = usesSource ? srcX + (visible.left - x0) : 0;
  const RECT noClip{0, 0, 0, 0};
  std::vector<std::uint8_t> gathered;
  for (std::size_t rs = 0; rs < rows.size(); rs += kPiece) {
    const std::size_t re = std::min(rows.size(), rs + kPiece);
    for (std::size_t cs = 0; cs < columns.size(); cs += kPiece) {
      const std::size_t ce = std::min(columns.size(), cs + kPiece);
      const std::size_t w = ce - cs, h = re - rs;
      BITMAP bitmap{0, static_cast<SHORT>(w), static_cast<SHORT>(h), 0, 1, 24, nullptr};
      if (usesSource) {
        bitmap.bmBitsPixel = monochrome ? 1 : 24;
        bitmap.bmWidthBytes = static_cast<WORD>(monochrome ? (w + 15) / 16 * 2 : w * 3);
        gathered.assign(static_cast<std::size_t>(bitmap.bmWidthBytes) * h, 0);
        for (std::size_t i = 0; i < h; ++i) {
          const auto* row = static_cast<const std::uint8_t*>(source->bmBits) +
                            (srcY + (rows[rs + i].unit - y0)) * static_cast<long long>(source->bmWidthBytes);
          std::uint8_t* out = gathered.data() + i * bitmap.bmWidthBytes;
          for (std::size_t j = 0; j < w; ++j) {
            const long long s = columns[cs + j].unit;
            if (monochrome) {
              const long long sx = srcX + (s - x0);
              if (row[sx >> 3] & (0x80 >> (sx & 7))) out[j >> 3] |= static_cast<std::uint8_t>(0x80 >> (j & 7));
            } else {
              const std::uint8_t* p = row + (firstX * source->bmBitsPixel) / 8;
              std::uint8_t* q = out + 3 * j;
              if (threeBytes) {
                std::memcpy(q, p + 3 * (s - visible.left), 3);
              } else {
                q[0] = q[1] = q[2] = p[s - visible.left];
              }
            }
          }
        }
        bitmap.bmBits = gathered.data();
      }
      // Blit each block of consecutive target rows and columns.
      for (std::size_t i = rs; i < re;) {
        std::size_t iEnd = i + 1;
        while (iEnd < re && rows[iEnd].target == rows[iEnd - 1].target + 1) ++iEnd;
        for (std::size_t j = cs; j < ce;) {
          std::size_t jEnd = j + 1;
          while (jEnd < ce && columns[jEnd].target == columns[jEnd - 1].target + 1) ++jEnd;
          target.BitBlt(static_cast<INT>(band_.left + columns[j].target), static_cast<INT>(band_.top + rows[i].target),
                        usesSource ? &bitmap : nullptr, static_cast<INT>(j - cs), static_cast<INT>(i - rs),
                        static_cast<INT>(jEnd - j), static_cast<INT>(iEnd - i), rop, brush, drawMode, &noClip);
          j = jEnd;
        }
        i = iEnd;
      }
    }
  }
  return 1;
}

}  // namespace bandrast
