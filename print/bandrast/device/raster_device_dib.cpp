// Device-independent bitmap output of the direct devices. The DIB reader and
// stretcher plug in here; until they do, the direct devices draw no DIBs and
// report 0.
#include "device/raster_device.h"

namespace bandrast {

SHORT BrsRasterDevice::StretchDIBits(INT, INT, INT, INT, INT, INT, INT, INT, INT, const void*, const BITMAPINFO*,
                                     const void*, DWORD, const BrsPhysBrush*, DRAWMODE*, const RECT*) {
  return 0;
}

SHORT BrsRasterDevice::SetDIBitsToDevice(INT, INT, INT, INT, const RECT*, DRAWMODE*, const void*,
                                         const BITMAPINFO*, const void*) {
  return 0;
}

}  // namespace bandrast
