// Point sampling between the resolution drawings are recorded at (source
// units) and the resolution of a preview buffer (target pixels), one axis at
// a time, so that sheets with different horizontal and vertical resolutions
// scale right on both axes. The index maps describe one inch and are built
// once per device, so the sample test of a coordinate is one table lookup and
// one MulDiv.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/records.h"

namespace bandrast {

class SampleAxis {
 public:
  // Top bit of a unitToPixel entry: the unit is not a sample unit; the other
  // bits hold the target pixel of the nearest sample unit below it in the inch.
  static constexpr std::uint32_t kNotSampled = 0x80000000u;

  SampleAxis() = default;
  // Builds the index maps; a resolution of 0 gives an axis that samples nothing.
  SampleAxis(WORD sourceDpi, WORD targetDpi);

  WORD source_dpi() const { return source_dpi_; }
  WORD target_dpi() const { return target_dpi_; }

  // Source units to target pixels and back, rounded half away from zero.
  LONG ToTarget(LONG v) const;
  LONG ToSource(LONG v) const;
  // The target pixel that samples source unit v, or -1 when v is negative or
  // not a sample unit.
  LONG SampleTarget(LONG v) const;
  // The target pixel of unit v >= 0 found through the inch's table (what text
  // columns use): -1 when v's unit within its inch is not a sample unit.
  LONG TableTarget(LONG v) const;

  // For each unit of one inch: its target pixel within the inch, or the mark.
  std::span<const std::int32_t> unit_to_pixel() const { return unit_to_pixel_; }
  // For each target pixel of one inch: its sample unit (sourceDpi stands for
  // unit 0 of the next inch).
  std::span<const std::int32_t> pixel_to_unit() const { return pixel_to_unit_; }

 private:
  WORD source_dpi_ = 0;
  WORD target_dpi_ = 0;
  std::vector<std::int32_t> unit_to_pixel_;
  std::vector<std::int32_t> pixel_to_unit_;
};

// The two axes of a resampling device.
struct SampleGrid {
  SampleGrid() = default;
  SampleGrid(WORD sourceDpiX, WORD sourceDpiY, WORD targetDpiX, WORD targetDpiY)
      : horizontal(sourceDpiX, targetDpiX), vertical(sourceDpiY, targetDpiY) {}
  // A buffer size in source units as target pixels, rounded to the nearest.
  SIZE ScaledSize(LONG width, LONG height) const { return SIZE{horizontal.ToTarget(width), vertical.ToTarget(height)}; }
  // A rectangle of target pixels in source units (the band in source units).
  RECT ToSource(const RECT& r) const {
    return RECT{horizontal.ToSource(r.left), vertical.ToSource(r.top), horizontal.ToSource(r.right),
                vertical.ToSource(r.bottom)};
  }
  // A rectangle of source units in target pixels, side by side.
  RECT ToTarget(const RECT& r) const {
    return RECT{horizontal.ToTarget(r.left), vertical.ToTarget(r.top), horizontal.ToTarget(r.right),
                vertical.ToTarget(r.bottom)};
  }

  SampleAxis horizontal;
  SampleAxis vertical;
};

}  // namespace bandrast
