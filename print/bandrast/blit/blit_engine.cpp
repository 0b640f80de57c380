// The blit engine shared by the 24-bit and 8-bit devices. One call clips once
// on rectangles, then runs row by row: the source row and the pattern row are
// brought into band byte order and one byte kernel combines them with the band.
#include <cstring>

#include "blit/blit_kernels.h"
#include "blit/source_fetch.h"
#include "colour/colour.h"
#include "device/raster_device.h"
#include "span/row_kernels.h"

namespace bandrast {
namespace {

struct OpTraits {
  bool source;
  bool pattern;
  BlitKernel kernel;  // null for the routines with loops of their own
};

OpTraits TraitsOf(BltOp op, unsigned index) {
  switch (op) {
    case BltOp::Rop3: return {RopUsesSource(index), RopUsesPattern(index), nullptr};
    case BltOp::Blackness:
    case BltOp::Whiteness:
    case BltOp::DstInvert: return {false, false, nullptr};
    case BltOp::NotSrcErase: return {true, false, KernelNotSrcErase};
    case BltOp::NotSrcCopy: return {true, false, nullptr};
    case BltOp::SrcErase: return {true, false, KernelSrcErase};
    case BltOp::SrcInvert: return {true, false, KernelSrcInvert};
    case BltOp::SrcAnd: return {true, false, KernelSrcAnd};
    case BltOp::MergePaint: return {true, false, KernelMergePaint};
    case BltOp::SrcCopy: return {true, false, nullptr};
    case BltOp::SrcPaint: return {true, false, KernelSrcPaint};
    case BltOp::PatInvert: return {false, true, KernelPatInvert};
    case BltOp::PatCopy: return {false, true, nullptr};
    case BltOp::MergeCopy: return {true, true, KernelMergeCopy};
    case BltOp::PatPaint: return {true, true, KernelPatPaint};
    case BltOp::Dspdxax: return {true, true, KernelDspdxax};
  }
  return {false, false, nullptr};
}

// The band bytes of a DRAWMODE colour: blue, green, red on the 24-bit device,
// the low byte on the 8-bit device.
void ColourBytes(std::uint8_t* out, DWORD colour, int bpp) {
  if (bpp == 3)
    StoreBandOrder(out, SwapRedBlue(colour), 3);
  else
    out[0] = static_cast<std::uint8_t>(colour);
}

}  // namespace

SHORT BrsRasterDevice::RunBlit(BltOp op, const BrsBlitCall& call, POINT offset, RECT band) {
  const unsigned index = RopIndex(call.rop);
  const OpTraits traits = TraitsOf(op, index);
  if (traits.pattern && brush_.kind() == BrsPreparedBrush::kNone) return 1;

  // Visible rectangle: destination, clip, the source bitmap placed on the
  // destination, and the part of the band the buffer holds.
  const long long x0 = static_cast<long long>(call.dstX) + offset.x;
  const long long y0 = static_cast<long long>(call.dstY) + offset.y;
  Box visible{x0, y0, x0 + call.width, y0 + call.height};
  if (blitClipGiven_) visible = visible.Intersect(blitClip_);
  const BITMAP* source = call.source;
  bool monochrome = false;
  if (traits.source) {
    if (!source || !source->bmBits) return 0;
    monochrome = source->bmPlanes == 1 && source->bmBitsPixel == 1;
    if (monochrome && !call.drawMode) return 0;
    visible = visible.Intersect({x0 - call.srcX, y0 - call.srcY, x0 - call.srcX + source->bmWidth,
                                 y0 - call.srcY + source->bmHeight});
  }
  visible = visible.Intersect(Box::Of(band)).Intersect(DrawableBand());
  if (visible.Empty()) return 1;

  const int bpp = bytes_per_pixel();
  const std::size_t pixels = static_cast<std::size_t>(visible.right - visible.left);
  const std::size_t n = pixels * bpp;

  std::uint8_t textBytes[3] = {}, backgroundBytes[3] = {};
  if (monochrome) {
    ColourBytes(textBytes, call.drawMode->TextColor, bpp);
    ColourBytes(backgroundBytes, call.drawMode->bkColor, bpp);
  }
  // Source pixel (srcX + x - x0, srcY + y - y0) lands on (x, y).
  const long long sourceLeft = call.srcX + (visible.left - x0);
  auto fetchSource = [&](std::uint8_t* out, long long y) {
    const auto* row = static_cast<const std::uint8_t*>(source->bmBits) +
                      (call.srcY + (y - y0)) * static_cast<long long>(source->bmWidthBytes);
    if (monochrome)
      FetchMonoRow(out, row, sourceLeft, pixels, textBytes, backgroundBytes, bpp);
    else if (bpp == 3)
      FetchRgbRow(out, row + sourceLeft * 3, pixels);
    else
      FetchGrayRow(out, row, sourceLeft, source->bmBitsPixel, pixels);
  };

  // The pattern is anchored at the band rectangle's top-left corner.
  const BrsPreparedBrush& brush = brush_;
  const std::size_t periodBytes = traits.pattern ? static_cast<std::size_t>(brush.period_bytes()) : 0;
  const std::size_t runBytes = traits.pattern ? brush.run_bytes() : 0;
  const int patternCol = traits.pattern ? PatternPhase(visible.left - band.left, brush.width()) : 0;
  auto patternRow = [&](long long y) {
    return brush.band_bytes(PatternPhase(y - band.top, brush.height()), patternCol);
  };
  // The general routine puts the one operand an index reads (if any) straight
  // into the band row and evaluates the truth table there, so its fills and
  // copies cost what the dedicated routines' do.
  const int singleOperand = op == BltOp::Rop3 ? SingleOperandWeight(index) : -1;
  const bool uniformPattern = traits.pattern && brush.kind() == BrsPreparedBrush::kSolid;
  if (uniformPattern && op != BltOp::PatCopy && singleOperand < 0)
    PeriodicFill(pattern_line(), n, patternRow(visible.top), runBytes, periodBytes);

  std::uint8_t* const sourceLine = source_line();
  std::uint8_t* const patternLine = pattern_line();
  for (long long y = visible.top; y < visible.bottom; ++y) {
    std::uint8_t* dst = Address(visible.left, y);
    if (singleOperand >= 0) {
      if (singleOperand == 4)
        PeriodicFill(dst, n, patternRow(y), runBytes, periodBytes);
      else if (singleOperand == 2)
        fetchSource(dst, y);
      Rop3UnaryRow(dst, n, index, static_cast<unsigned>(singleOperand));
      continue;
    }
    switch (op) {
      case BltOp::Blackness:
        std::memset(dst, 0x00, n);
        continue;
      case BltOp::Whiteness:
        std::memset(dst, 0xFF, n);
        continue;
      case BltOp::DstInvert:
        InvertRow(dst, n);
        continue;
      case BltOp::SrcCopy:
        fetchSource(dst, y);
        continue;
      case BltOp::NotSrcCopy:
        fetchSource(dst, y);
        InvertRow(dst, n);
        continue;
      case BltOp::PatCopy:
        PeriodicFill(dst, n, patternRow(y), runBytes, periodBytes);
        continue;
      default:
        break;
    }
    const std::uint8_t* s = traits.kernel ? zero_line() : nullptr;
    const std::uint8_t* p = zero_line();
    if (traits.source) {
      fetchSource(sourceLine, y);
      s = sourceLine;
    }
    if (traits.pattern) {
      if (!uniformPattern) PeriodicFill(patternLine, n, patternRow(y), runBytes, periodBytes);
      p = patternLine;
    }
    if (traits.kernel)
      traits.kernel(dst, s, p, n);
    else
      Rop3Row(dst, s, traits.pattern ? p : nullptr, n, index);
  }
  return 1;
}

}  // namespace bandrast
