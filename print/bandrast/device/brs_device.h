// The abstract band device. Every export checks its handle and forwards to the
// operation of the same name; the device family (direct 24-bit and 8-bit
// devices here, the resampling and tagged devices beside them) implements them.
#pragma once

#include "bandrast.h"

namespace bandrast {

class BrsDevice {
 public:
  virtual ~BrsDevice() = default;

  // Writes the scaled width and height to out[0], out[1]; 8, or 0 when out is null.
  virtual INT GetDeviceInfo(INT* out) = 0;
  virtual void Enable(const RECT* bandRect, void* buffer) = 0;
  virtual LONG RealizeObject(INT kind, const void* input, void* output, const void* textXform) = 0;
  virtual DWORD ColorInfo(COLORREF colour, DWORD* out) = 0;
  virtual SHORT Output(INT style, INT count, const void* points, SIZE_T pointsSize, const BrsPhysPen* pen,
                       const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) = 0;
  virtual SHORT BitBlt(INT dstX, INT dstY, const BITMAP* source, INT srcX, INT srcY, INT width, INT height,
                       DWORD rop, const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) = 0;
  virtual LONG ExtTextOut(INT x, INT y, const RECT* clip, const void* string, INT count, const void* fontImage,
                          INT fontOffset, SIZE_T fontImageSize, DRAWMODE* drawMode, const void* textXform,
                          const SHORT* widths, const RECT* opaque, UINT options) = 0;
  virtual SHORT StretchDIBits(INT fGet, INT dstX, INT dstY, INT dstW, INT dstH, INT srcX, INT srcY, INT srcW,
                              INT srcH, const void* bits, SIZE_T bitsSize, const BITMAPINFO* info,
                              SIZE_T infoSize, const void* conversion, DWORD rop, const BrsPhysBrush* brush,
                              DRAWMODE* drawMode, const RECT* clip) = 0;
  virtual LONG Pixel(INT x, INT y, DWORD colour, DRAWMODE* drawMode, const RECT* clip) = 0;
  virtual LONG PolyPixel(INT x1, INT y1, INT x2, INT y2, DWORD colour, DRAWMODE* drawMode, const RECT* clip) = 0;
  virtual SHORT SetDIBitsToDevice(INT x, INT y, INT startScan, INT numScans, const RECT* clip,
                                  DRAWMODE* drawMode, const void* bits, SIZE_T bitsSize, const BITMAPINFO* info,
                                  SIZE_T infoSize, const void* conversion) = 0;
  virtual SHORT Control(INT escape, const void* input, void* output) = 0;
};

}  // namespace bandrast
