// BrsGrayDevice: the direct device over an 8-bit gray band (0 black, 255 white).
// A sibling of BrsRgbDevice with the same blit routines in the same order.
#pragma once

#include "device/blit_dispatch.h"

namespace bandrast {

class BrsGrayDevice : public BrsRasterDevice {
 public:
  using BrsRasterDevice::BrsRasterDevice;
  ~BrsGrayDevice() override = default;

  SHORT BitBlt(INT dstX, INT dstY, const BITMAP* source, INT srcX, INT srcY, INT width, INT height, DWORD rop,
               const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) override;

  BANDRAST_DECLARE_BLIT_ROUTINES
};

}  // namespace bandrast
