// Bitmaps on the resampling device: the stretch is solved in source units
// against the band in source units; a copy then samples each placed row and
// column, writing a row once and copying it to the further target rows it
// covers, while other raster operations blit each placed row through this
// device's sampled blits.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "dib/dib_transfer.h"
#include "resample/scaled_device.h"

namespace bandrast {
namespace {

constexpr int kRowPiece = 16384;

// Red, green, blue pixels to gray in all three bytes.
void ConvertBitmapOrderToGray(std::uint8_t* p, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, p += 3) p[0] = p[1] = p[2] = GrayLevel(p[0], p[1], p[2]);
}

}  // namespace

SHORT BrsScaledDevice::StretchDIBits(INT fGet, INT dstX, INT dstY, INT dstW, INT dstH, INT srcX, INT srcY,
                                     INT srcW, INT srcH, const void* bits, SIZE_T bitsSize, const BITMAPINFO* info,
                                     SIZE_T infoSize, const void*, DWORD rop, const BrsPhysBrush* brush,
                                     DRAWMODE* drawMode, const RECT* clip) {
  if ((fGet & 0xFFFF) == 1 || !info || !clip) return 0;
  BrsDibReader reader;
  const std::span<const std::uint8_t> infoBytes{reinterpret_cast<const std::uint8_t*>(info), infoSize};
  const std::span<const std::uint8_t> bitBytes =
      bits ? std::span<const std::uint8_t>{static_cast<const std::uint8_t*>(bits), bitsSize}
           : std::span<const std::uint8_t>{};
  if (reader.Open(infoBytes, bitBytes) != DibRefusal::kNone) return 0;

  const RECT bandS = BandInSource();
  DibStretchRequest request;
  request.dstX = ClampToLong(static_cast<long long>(dstX) + offset_.x);
  request.dstY = ClampToLong(static_cast<long long>(dstY) + offset_.y);
  request.dstW = dstW;
  request.dstH = dstH;
  request.srcX = srcX;
  request.srcY = srcY;
  request.srcW = srcW;
  request.srcH = srcH;
  request.clip = ClampedRect(Box::Of(*clip).Moved(offset_.x, offset_.y));
  request.band = bandS;
  request.sourceWidth = reader.width();
  request.sourceHeight = reader.height();
  request.topDown = reader.top_down();
  DibStretchPlan plan;
  if (MapDibRects(request, plan) != DibStretchOutcome::kReady) return 0;
  if (rop & 0xFF000000u) return 1;  // no extended code draws on this device

  const bool copy = rop == SRCCOPY;
  BrsDibTransfer transfer;
  if (!transfer.Begin(reader, plan, copy ? DibPixelForm::kBandOrder : DibPixelForm::kBitmapOrder)) return 0;
  // The row buffer reaches the visible rectangle's right edge in source units,
  // which can lie past the buffer width converted to source units.
  std::vector<std::uint8_t> line;
  try {
    line.assign((static_cast<std::size_t>(plan.visibleLeft) + plan.visibleWidth) * 3, 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const std::size_t offset = transfer.x_byte_offset(), span = transfer.span_bytes();

  const POINT saved = offset_;
  offset_ = {0, 0};
  if (copy) {
    // Band-relative target column of each visible column, or -1.
    std::vector<long long> columns(static_cast<std::size_t>(plan.visibleWidth));
    for (int j = 0; j < plan.visibleWidth; ++j) columns[j] = SampledColumn(plan.visibleLeft + j);
    int done = 0;
    for (int i = 0; i < transfer.source_rows() && !transfer.finished(); ++i) {
      const int n = transfer.NextDibRow(line.data());
      long long written = -1;
      for (int k = 0; k < n; ++k) {
        const long long r = SampledRow(plan.visibleTop + done + k);
        if (r < 0) continue;
        for (int j = 0; j < plan.visibleWidth; ++j) {
          if (columns[j] < 0) continue;
          std::uint8_t* p = target_->At(band_.left + columns[j], band_.top + r);
          if (written < 0) {
            std::memcpy(p, line.data() + offset + 3 * static_cast<std::size_t>(j), 3);
            if (gray()) ConvertToGray(p, 1);
          } else {
            std::memcpy(p, target_->At(band_.left + columns[j], band_.top + written), 3);
          }
        }
        if (written < 0) written = r;
      }
      done += n;
    }
  } else {
    colourRows_ = true;
    const RECT noClip{0, 0, 0, 0};
    long long y = static_cast<long long>(bandS.top) + plan.visibleTop;
    const long long left = static_cast<long long>(bandS.left) + plan.visibleLeft;
    for (int i = 0; i < transfer.source_rows() && !transfer.finished(); ++i) {
      std::memset(line.data() + offset, 0, span);
      const int n = transfer.NextDibRow(line.data());
      if (gray()) ConvertBitmapOrderToGray(line.data() + offset, static_cast<std::size_t>(plan.visibleWidth));
      for (int k = 0; k < n; ++k, ++y) {
        for (int piece = 0; piece < plan.visibleWidth; piece += kRowPiece) {
          const int pieceWidth = std::min(kRowPiece, plan.visibleWidth - piece);
          const BITMAP row{0, static_cast<SHORT>(pieceWidth), 1, static_cast<WORD>(pieceWidth * 3), 1, 24,
                           line.data() + offset + 3 * static_cast<std::size_t>(piece)};
          BitBlt(ClampToLong(left + piece), ClampToLong(y), &row, 0, 0, pieceWidth, 1, rop, brush, drawMode, &noClip);
        }
      }
    }
    colourRows_ = false;
  }
  offset_ = saved;
  return 1;
}

}  // namespace bandrast
