// The 24-bit device the resampling device paints through once a drawing has
// been mapped to target pixels: its spans, blits and pixels at target
// coordinates (drawing offset 0), with the prepared brush of the call.
#pragma once

#include "device/rgb_device.h"

namespace bandrast {

class BrsTargetDevice : public BrsRgbDevice {
 public:
  using BrsRgbDevice::BrsRgbDevice;

  void PrepareBrush(const BrsPhysPen* pen, const BrsPhysBrush* brush, const DRAWMODE* drawMode) {
    brush_.Prepare(pen, brush, drawMode);
  }
  // Paints target row y, columns [left, right), which must lie in drawable().
  void Paint(long long y, long long left, long long right) { PaintSpan(y, left, right); }
  // The target pixels the buffer holds: the band rectangle cut to the buffer.
  Box drawable() const { return DrawableBand(); }
  std::uint8_t* At(long long x, long long y) const { return Address(x, y); }
};

}  // namespace bandrast
