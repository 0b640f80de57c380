/*
 * Turns calls in source units into work on an owned target device: coordinates get the origin
 * offset, pass through the grid and are tested against the target's drawable box before a pixel is
 * touched. Rectangles of points are walked through Pixel, and unstretched bitmaps are handed to
 * StretchDIBits. The band rectangle is held both here and in the target, so Enable and Control
 * update the two together. Gray output is made in this class, because the target is created at 24
 * bits whatever the depth asked for. Drawing needs constructed() to be true first, as the methods
 * dereference the target pointer directly.
 */
#include "resample/scaled_device.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "colour/colour.h"
#include "colour/realize.h"
#include "platform/mul_div.h"

namespace bandrast {
namespace {

BrsSurfaceDesc TargetSurface(const BrsSurfaceDesc& descriptor) {
  return BrsSurfaceDesc{BRS_TYPE_DIRECT, 24, descriptor.targetDpi, descriptor.width, descriptor.height,
                        descriptor.targetDpi};
}

// Any resolution below 720 dpi realizes brushes with the scale factor 1.
constexpr WORD kUnscaledBrushDpi = 0;

}  // namespace

BrsScaledDevice::BrsScaledDevice(const BrsSurfaceDesc& descriptor, const RECT& bandRect, void* buffer,
                                 const BrsVerticalResolution* vertical)
    : descriptor_(descriptor),
      grid_(descriptor.sourceDpi, vertical ? vertical->sourceDpi : descriptor.sourceDpi, descriptor.targetDpi,
            vertical ? vertical->targetDpi : descriptor.targetDpi),
      band_(bandRect) {
  scaled_ = grid_.ScaledSize(descriptor.width, descriptor.height);
  // A failed allocation leaves target_ null instead of throwing, and constructed() then reports
  // false.
  target_.reset(new (std::nothrow) BrsTargetDevice(TargetSurface(descriptor), bandRect, buffer));
  constructed_ = scratch_.Init(1024);
}

BrsScaledDevice::~BrsScaledDevice() { scratch_.Free(); }

INT BrsScaledDevice::GetDeviceInfo(INT* out) {
  if (!out) return 0;
  out[0] = scaled_.cx;
  out[1] = scaled_.cy;
  return 8;
}

void BrsScaledDevice::Enable(const RECT* bandRect, void* buffer) {
  // A null rectangle keeps the current band, which the sampling helpers go on using as their
  // origin.
  if (bandRect) band_ = *bandRect;
  target_->Enable(bandRect, buffer);
}

LONG BrsScaledDevice::RealizeObject(INT kind, const void* input, void* output, const void* /*textXform*/) {
  if ((kind & 0xFFFF) != OBJ_BRUSH) return RealizeObjectFor(*this, descriptor_.sourceDpi, kind, input, output);
  // Brushes always get the scale factor 1, whatever the two resolutions (the
  // target device alone would scale them by its own resolution). At depth 0
  // only the brush colour (and the hatch lines drawn in it) turn gray; pattern
  // cells and the hatch background keep their colours.
  const LONG result = RealizeObjectFor(*target_, kUnscaledBrushDpi, kind, input, output);
  if (output && gray() && result) {
    BrsPhysBrush brush;
    std::memcpy(&brush, output, sizeof brush);
    // Hatch line cells are found by value: the low 24 bits of the brush colour with 0xFF on top,
    // so colour 0x000000FF matches cells equal to 0xFF0000FF.
    const DWORD line = (brush.colour & 0xFFFFFF) | 0xFF000000u;
    const DWORD grayLine = GrayColour(brush.colour) | 0xFF000000u;
    if (brush.style == BS_HATCHED)
      for (auto& cell : brush.cells)
        if (cell == line) cell = grayLine;
    if (brush.style != BS_PATTERN) brush.colour = GrayColour(brush.colour);
    std::memcpy(output, &brush, sizeof brush);
  }
  return result;
}

DWORD BrsScaledDevice::ColorInfo(COLORREF colour, DWORD* out) {
  const DWORD physical = gray() ? GrayColour(colour) : colour;
  if (out) *out = physical;
  return physical;
}

// Band order stores blue first, hence the reversed arguments. The level is computed before the
// first write because all three bytes feed it.
void BrsScaledDevice::ConvertToGray(std::uint8_t* p, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, p += 3) {
    const std::uint8_t level = GrayLevel(p[2], p[1], p[0]);
    p[0] = p[1] = p[2] = level;
  }
}

// The limit is band-relative like the argument: with drawable.right 300 and band_.left 100,
// columns 0 to 199 pass and anything else becomes -1.
long long BrsScaledDevice::SampledColumn(long long s) const {
  const long long c = grid_.horizontal.SampleTarget(ClampToLong(s));
  const Box drawable = target_->drawable();
  return (c >= 0 && c < drawable.right - band_.left) ? c : -1;
}

long long BrsScaledDevice::SampledRow(long long t) const {
  const long long r = grid_.vertical.SampleTarget(ClampToLong(t));
  const Box drawable = target_->drawable();
  return (r >= 0 && r < drawable.bottom - band_.top) ? r : -1;
}

LONG BrsScaledDevice::Pixel(INT x, INT y, DWORD colour, DRAWMODE* drawMode, const RECT* clip) {
  if (!clip) return 0;
  const long long X = static_cast<long long>(x) + offset_.x, Y = static_cast<long long>(y) + offset_.y;
  // The clip arrives without the origin, so it is moved by the same offset and tested in source
  // units, before scaling can merge neighbouring points.
  if (!Box::Of(*clip).Moved(offset_.x, offset_.y).Contains(X, Y)) return 0;
  const LONG tx = grid_.horizontal.ToTarget(ClampToLong(X)), ty = grid_.vertical.ToTarget(ClampToLong(Y));
  if (!target_->drawable().Contains(tx, ty)) return 0;
  const RECT only{tx, ty, tx + 1, ty + 1};
  const LONG result = target_->Pixel(tx, ty, colour, drawMode, &only);
  // Gray conversion follows the draw, so it applies to the result of the raster operation and not
  // just to the colour passed in.
  if (drawMode && gray()) ConvertToGray(target_->At(tx, ty), 1);
  return result;
}

LONG BrsScaledDevice::PolyPixel(INT x1, INT y1, INT x2, INT y2, DWORD colour, DRAWMODE* drawMode,
                                const RECT* clip) {
  if (!clip) return 0;
  // Only points whose target pixel can lie in the band are walked.
  const Box drawable = target_->drawable();
  // The band is taken back to source units with a margin of 2 on each side, and the offset is
  // subtracted because Pixel adds it again.
  const Box reach{grid_.horizontal.ToSource(ClampToLong(drawable.left)) - 2LL - offset_.x,
                  grid_.vertical.ToSource(ClampToLong(drawable.top)) - 2LL - offset_.y,
                  grid_.horizontal.ToSource(ClampToLong(drawable.right)) + 2LL - offset_.x,
                  grid_.vertical.ToSource(ClampToLong(drawable.bottom)) + 2LL - offset_.y};
  // Both end points are included, in either order: x1 = 5 and x2 = 2 walk columns 2 to 5. The
  // 64-bit sum keeps the + 1 from overflowing.
  Box area{std::min(x1, x2), std::min(y1, y2), static_cast<long long>(std::max(x1, x2)) + 1,
           static_cast<long long>(std::max(y1, y2)) + 1};
  area = area.Intersect(Box::Of(*clip)).Intersect(reach);
  for (long long y = area.top; y < area.bottom; ++y)
    for (long long x = area.left; x < area.right; ++x)
      Pixel(static_cast<INT>(x), static_cast<INT>(y), colour, drawMode, clip);
  return 0;
}

SHORT BrsScaledDevice::SetDIBitsToDevice(INT x, INT y, INT startScan, INT numScans, const RECT* clip,
                                         DRAWMODE* drawMode, const void* bits, SIZE_T bitsSize,
                                         const BITMAPINFO* info, SIZE_T infoSize, const void* conversion) {
  if (!info) return 0;
  BrsDibReader reader;
  const std::span<const std::uint8_t> infoBytes{reinterpret_cast<const std::uint8_t*>(info), infoSize};
  const std::span<const std::uint8_t> bitBytes =
      bits ? std::span<const std::uint8_t>{static_cast<const std::uint8_t*>(bits), bitsSize}
           : std::span<const std::uint8_t>{};
  if (reader.Open(infoBytes, bitBytes) != DibRefusal::kNone) return 0;
  const INT width = reader.width();
  // Equal source and destination sizes make this a one-to-one copy in source units. The origin is
  // not added here, since StretchDIBits does that.
  return StretchDIBits(0, x, y, width, numScans, 0, startScan, width, numScans, bits, bitsSize, info, infoSize,
                       conversion, SRCCOPY, nullptr, drawMode, clip);
}

SHORT BrsScaledDevice::Control(INT escape, const void* input, void* output) {
  switch (static_cast<UINT>(escape) & 0xFFFF) {
    case BRS_SETORIGIN: {
      if (!input) return 0;
      std::int32_t xy[2];
      std::memcpy(xy, input, sizeof xy);
      // The origin stays in this class, in source units, and is not forwarded: it is added before
      // coordinates are mapped to the target.
      offset_ = {xy[0], xy[1]};
      return 1;
    }
    case BRS_SETBANDRECT:
      if (!input) return 0;
      std::memcpy(&band_, input, sizeof band_);
      return target_->Control(escape, input, output);
    case BRS_CLEARBAND:
      return target_->Control(escape, input, output);
    default:
      return 0;
  }
}

}  // namespace bandrast
