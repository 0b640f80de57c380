// The exported entry points: check the handle, forward to the device.
#include "bandrast.h"
#include "device/device_factory.h"
#include "device/handle_table.h"

using namespace bandrast;

extern "C" {

// The pattern of the handle-taking drawing calls: FindDevice turns the caller's token into a
// device pointer, and a null result ends the call before any other argument is read. The remaining
// pointers go on unchecked, so their null rules belong to the device method.
SHORT BRSDevBitBlt(BrsHandle* handle, INT dstX, INT dstY, const BITMAP* source, INT srcX, INT srcY, INT width,
                   INT height, DWORD rop, const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) {
  BrsDevice* device = FindDevice(handle);
  return device ? device->BitBlt(dstX, dstY, source, srcX, srcY, width, height, rop, brush, drawMode, clip) : 0;
}

// The device alone writes out, so a refused handle leaves the caller's variable as it was.
DWORD BRSColorInfo(BrsHandle* handle, COLORREF colour, DWORD* out) {
  BrsDevice* device = FindDevice(handle);
  return device ? device->ColorInfo(colour, out) : 0;
}

SHORT BRSControl(BrsHandle* handle, INT escape, const void* input, void* output) {
  BrsDevice* device = FindDevice(handle);
  return device ? device->Control(escape, input, output) : 0;
}

void BRSDisable(BrsHandle* handle) { UnregisterDevice(handle); }

BrsHandle* BRSEnable(const BrsSurfaceDesc* descriptor, const RECT* bandRect, void* buffer, void* tagBuffer,
                     const BrsVerticalResolution* vertical) {
  // Both are dereferenced for the next call, so null has to stop here. The buffers and vertical
  // travel on as pointers and are left to CreateDevice.
  if (!descriptor || !bandRect) return nullptr;
  std::unique_ptr<BrsDevice> device = CreateDevice(*descriptor, *bandRect, buffer, tagBuffer, vertical);
  // Ownership moves into the handle table and the caller holds only the token, which it gives back
  // through BRSDisable. A null device is CreateDevice's refusal and must not be registered.
  return device ? RegisterDevice(std::move(device)) : nullptr;
}

SHORT BRSOutput(BrsHandle* handle, INT style, INT count, const void* points, const BrsPhysPen* pen,
                const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip, SIZE_T pointsSize) {
  BrsDevice* device = FindDevice(handle);
  // The size stands last in the export but directly after its pointer in the device method.
  return device ? device->Output(style, count, points, pointsSize, pen, brush, drawMode, clip) : 0;
}

LONG BRSPixel(BrsHandle* handle, INT x, INT y, DWORD colour, DRAWMODE* drawMode, const RECT* clip) {
  BrsDevice* device = FindDevice(handle);
  // A refused handle gives 0, not BRS_FAILURE_32, which is also the result of a completed write.
  return device ? device->Pixel(x, y, colour, drawMode, clip) : 0;
}

// A caller that first asks for the size with a null output must check for 0, since a refused
// handle also answers the size query with it.
LONG BRSRealizeObject(BrsHandle* handle, INT kind, const void* input, void* output, const void* textXform) {
  BrsDevice* device = FindDevice(handle);
  return device ? device->RealizeObject(kind, input, output, textXform) : 0;
}

LONG BRSDevExtTextOut(BrsHandle* handle, INT x, INT y, const RECT* clip, const void* string, INT count,
                      const void* fontImage, INT fontOffset, DRAWMODE* drawMode, const void* textXform,
                      const SHORT* widths, const RECT* opaque, UINT options, SIZE_T fontImageSize) {
  BrsDevice* device = FindDevice(handle);
  return device ? device->ExtTextOut(x, y, clip, string, count, fontImage, fontOffset, fontImageSize, drawMode,
                                     textXform, widths, opaque, options)
                : 0;
}

SHORT BRSDevSetDIBitsToDevice(BrsHandle* handle, INT x, INT y, INT startScan, INT numScans, const RECT* clip,
                              DRAWMODE* drawMode, const void* bits, const BITMAPINFO* info, const void* conversion,
                              SIZE_T infoSize, SIZE_T bitsSize) {
  BrsDevice* device = FindDevice(handle);
  // The export takes infoSize before bitsSize, while the method wants bits with bitsSize first.
  // Both are SIZE_T, so a swap would compile and bound each block by the other's length.
  return device ? device->SetDIBitsToDevice(x, y, startScan, numScans, clip, drawMode, bits, bitsSize, info, infoSize,
                                            conversion)
                : 0;
}

SHORT BRSStretchDIBits(BrsHandle* handle, INT fGet, INT dstX, INT dstY, INT dstW, INT dstH, INT srcX, INT srcY,
                       INT srcW, INT srcH, const void* bits, const BITMAPINFO* info, const void* conversion,
                       DWORD rop, const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip, SIZE_T infoSize,
                       SIZE_T bitsSize) {
  BrsDevice* device = FindDevice(handle);
  // The same regrouping of sizes as in BRSDevSetDIBitsToDevice, with the order of the two reversed
  // on the way.
  return device ? device->StretchDIBits(fGet, dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH, bits, bitsSize, info,
                                        infoSize, conversion, rop, brush, drawMode, clip)
                : 0;
}

INT BRSGetDeviceInfo(const BrsSurfaceDesc* descriptor, INT* out) {
  // Needs no handle, so a caller can ask for the size before it has a buffer or a device.
  return descriptor ? QueryDeviceInfo(*descriptor, out) : 0;
}

LONG BRSPolyPixel(BrsHandle* handle, INT x1, INT y1, INT x2, INT y2, DWORD colour, DRAWMODE* drawMode,
                  const RECT* clip) {
  BrsDevice* device = FindDevice(handle);
  return device ? device->PolyPixel(x1, y1, x2, y2, colour, drawMode, clip) : 0;
}

}  // extern "C"
