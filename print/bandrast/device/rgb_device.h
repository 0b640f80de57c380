// BrsRgbDevice: the direct device over a 24-bit band (blue, green, red).
#pragma once

#include "device/blit_dispatch.h"

namespace bandrast {

class BrsRgbDevice : public BrsRasterDevice {
 public:
  using BrsRasterDevice::BrsRasterDevice;
  ~BrsRgbDevice() override = default;

  SHORT BitBlt(INT dstX, INT dstY, const BITMAP* source, INT srcX, INT srcY, INT width, INT height, DWORD rop,
               const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) override;

  BANDRAST_DECLARE_BLIT_ROUTINES
};

}  // namespace bandrast
