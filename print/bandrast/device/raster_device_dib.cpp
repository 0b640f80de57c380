// Device-independent bitmap output of the direct devices. The reader checks the
// bitmap against the sizes given, the stretch plan solves the geometry once,
// and the transfer places each needed source row once: a copy writes it into
// the band and replicates it onto the further rows it covers, other raster
// operations blit it row by row through a one-row bitmap, and the darken code
// keeps the smaller of band and source byte.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "dib/dib_transfer.h"
#include "device/raster_device.h"

namespace bandrast {
namespace {

constexpr DWORD kRopDarken = 0x01000000;
// A one-row bitmap covers at most this many pixels, so its width fits the
// bitmap's 16-bit fields; wider rows are blitted in pieces.
constexpr int kRowPiece = 16384;

std::span<const std::uint8_t> Bytes(const void* data, SIZE_T size) {
  if (!data) return {};
  return {static_cast<const std::uint8_t*>(data), size};
}

}  // namespace

SHORT BrsRasterDevice::DibWillCopy(const RECT&, const BrsPhysBrush*, DRAWMODE*, int) { return 1; }

SHORT BrsRasterDevice::DibBlitRow(INT x, INT y, const BITMAP& row, DWORD rop, const BrsPhysBrush* brush,
                                  DRAWMODE* drawMode, int) {
  const RECT noClip{0, 0, 0, 0};
  return BitBlt(x, y, &row, 0, 0, row.bmWidth, 1, rop, brush, drawMode, &noClip);
}

SHORT BrsRasterDevice::DibWillDarken(INT, INT, const BITMAP&, const BrsPhysBrush*, DRAWMODE*, int) { return 1; }

SHORT BrsRasterDevice::StretchDIBits(INT fGet, INT dstX, INT dstY, INT dstW, INT dstH, INT srcX, INT srcY,
                                     INT srcW, INT srcH, const void* bits, SIZE_T bitsSize, const BITMAPINFO* info,
                                     SIZE_T infoSize, const void*, DWORD rop, const BrsPhysBrush* brush,
                                     DRAWMODE* drawMode, const RECT* clip) {
  if ((fGet & 0xFFFF) == 1 || !info || !clip) return 0;
  BrsDibReader reader;
  if (reader.Open(Bytes(info, infoSize), Bytes(bits, bitsSize)) != DibRefusal::kNone) return 0;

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
  request.band = ClampedRect(DrawableBand());
  request.sourceWidth = reader.width();
  request.sourceHeight = reader.height();
  request.topDown = reader.top_down();
  DibStretchPlan plan;
  if (MapDibRects(request, plan) != DibStretchOutcome::kReady) return 0;

  const bool extended = (rop & 0xFF000000u) != 0;
  if (extended && rop != kRopDarken) return 1;  // no other extended code draws
  const bool copy = rop == SRCCOPY;
  const DibPixelForm form = bpp_ == 1                  ? DibPixelForm::kGray
                            : (copy || extended)       ? DibPixelForm::kBandOrder
                                                       : DibPixelForm::kBitmapOrder;
  BrsDibTransfer transfer;
  if (!transfer.Begin(reader, plan, form)) return 0;

  const POINT saved = offset_;
  SetDrawingOffset({0, 0});
  SHORT result = 1;
  const long long left = band_.left + static_cast<long long>(plan.visibleLeft);
  long long y = band_.top + static_cast<long long>(plan.visibleTop);
  if (copy) {
    const RECT visible = ClampedRect({left, y, left + plan.visibleWidth, y + plan.visibleHeight});
    result = DibWillCopy(visible, brush, drawMode, reader.bit_count());
    std::uint8_t* row = buffer_ + static_cast<std::ptrdiff_t>(plan.visibleTop) * stride_;
    const std::size_t offset = transfer.x_byte_offset(), span = transfer.span_bytes();
    for (int i = 0; result && i < transfer.source_rows() && !transfer.finished(); ++i) {
      const int n = transfer.NextDibRow(row);
      for (int k = 1; k < n; ++k) std::memcpy(row + k * static_cast<std::ptrdiff_t>(stride_) + offset, row + offset, span);
      row += n * static_cast<std::ptrdiff_t>(stride_);
    }
  } else {
    // The row buffer spans the band's width, so its pixel offsets are those of a band row.
    std::vector<std::uint8_t> line;
    try {
      line.assign(static_cast<std::size_t>(width_) * bpp_, 0);
    } catch (const std::bad_alloc&) {
      result = 0;
    }
    const std::size_t offset = transfer.x_byte_offset(), span = transfer.span_bytes();
    for (int i = 0; result && i < transfer.source_rows() && !transfer.finished(); ++i) {
      if (!extended) std::memset(line.data() + offset, 0, span);
      const int n = transfer.NextDibRow(line.data());
      for (int k = 0; result && k < n; ++k, ++y) {
        for (int piece = 0; result && piece < plan.visibleWidth; piece += kRowPiece) {
          const int pieceWidth = std::min(kRowPiece, plan.visibleWidth - piece);
          BITMAP row{0, static_cast<SHORT>(pieceWidth), 1, static_cast<WORD>(pieceWidth * bpp_), 1,
                     static_cast<BYTE>(bpp_ * 8), line.data() + offset + static_cast<std::size_t>(piece) * bpp_};
          const INT x = static_cast<INT>(left + piece);
          if (!extended) {
            result = DibBlitRow(x, static_cast<INT>(y), row, rop, brush, drawMode, reader.bit_count());
            continue;
          }
          result = DibWillDarken(x, static_cast<INT>(y), row, brush, drawMode, reader.bit_count());
          if (!result) break;
          std::uint8_t* band = Address(x, y);
          const std::uint8_t* source = static_cast<const std::uint8_t*>(row.bmBits);
          for (int b = 0; b < pieceWidth * bpp_; ++b) band[b] = std::min(band[b], source[b]);
        }
      }
    }
  }
  SetDrawingOffset(saved);
  return result ? 1 : 0;
}

SHORT BrsRasterDevice::SetDIBitsToDevice(INT x, INT y, INT startScan, INT numScans, const RECT* clip,
                                         DRAWMODE* drawMode, const void* bits, SIZE_T bitsSize,
                                         const BITMAPINFO* info, SIZE_T infoSize, const void* conversion) {
  if (!info) return 0;
  BrsDibReader reader;
  if (reader.Open(Bytes(info, infoSize), Bytes(bits, bitsSize)) != DibRefusal::kNone) return 0;
  const INT width = reader.width();
  return StretchDIBits(0, x, y, width, numScans, 0, startScan, width, numScans, bits, bitsSize, info, infoSize,
                       conversion, SRCCOPY, nullptr, drawMode, clip);
}

}  // namespace bandrast
