// The span painter: one device row of the prepared brush under its ROP2.
#include "device/raster_device.h"
#include "span/row_kernels.h"

namespace bandrast {

// Does no clipping: the span must be non-empty and lie in the buffer. The pattern phase comes from
// target coordinates and not from the start of the caller's shape, so neighbouring spans continue
// one pattern without a seam.
void BrsRasterDevice::PaintSpan(long long y, long long left, long long right) {
  const BrsPreparedBrush& brush = brush_;
  const int row = PatternPhase(y, brush.height());
  const int col = PatternPhase(left, brush.width());
  const std::uint8_t* period = brush.band_bytes(row, col);
  const std::size_t periodBytes = static_cast<std::size_t>(brush.period_bytes());
  const std::size_t runBytes = brush.run_bytes();
  std::uint8_t* dst = Address(left, y);
  const std::size_t n = static_cast<std::size_t>(right - left) * bpp_;
  const unsigned table = Rop2Table(brush.rop2());
  // Truth tables as ROP2 - 1: R2_COPYPEN 13 gives 12, R2_XORPEN 7 gives 6 and R2_NOP 11 gives 10.
  constexpr unsigned kCopyPen = 12, kXorPen = 6, kNop = 10;

  // Even a plain copy goes through the mask here, since undrawn cells must keep the destination.
  if (brush.kind() == BrsPreparedBrush::kHatched) {
    if (table == kNop) return;
    PeriodicFill(pattern_line(), n, period, runBytes, periodBytes);
    PeriodicFill(mask_line(), n, brush.mask_bytes(row, col), runBytes, periodBytes);
    Rop2RowMasked(dst, pattern_line(), mask_line(), n, table);
    return;
  }
  switch (table) {
    case kCopyPen:
      PeriodicFill(dst, n, period, runBytes, periodBytes);
      return;
    case kNop:
      return;
    case kXorPen:
      PeriodicFill(pattern_line(), n, period, runBytes, periodBytes);
      XorRow(dst, pattern_line(), n);
      return;
    default:
      PeriodicFill(pattern_line(), n, period, runBytes, periodBytes);
      Rop2Row(dst, pattern_line(), n, table);
      return;
  }
}

}  // namespace bandrast
