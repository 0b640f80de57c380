/*
 * Blits to the 24-bit band in two steps: the shared preamble prepares brush and clip or ends the
 * call, then the dispatcher runs the raster operation's routine.
 */
#include "device/rgb_device.h"

namespace bandrast {

SHORT BrsRgbDevice::BitBlt(INT dstX, INT dstY, const BITMAP* source, INT srcX, INT srcY, INT width, INT height,
                           DWORD rop, const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) {
  SHORT early = BeginBlit(rop, brush, drawMode, clip);
  if (early != kBlitProceeds) return early;
  return DispatchBitBlt(*this, {dstX, dstY, source, srcX, srcY, width, height, rop, brush, drawMode}, offset_, band_);
}

BANDRAST_DEFINE_BLIT_ROUTINES(BrsRgbDevice)

}  // namespace bandrast
