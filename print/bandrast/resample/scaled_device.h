// BrsScaledDevice: the band device of the preview. Drawing calls come in
// source units (the resolution the page was recorded at) and land in a 24-bit
// buffer at the target resolution, each axis with its own pair of
// resolutions. Resampling is point sampling, in one of four regimes:
//   - blits and bitmap copies sample both axes relative to the band: a target
//     pixel shows its own sample unit, other units draw nothing;
//   - scan-line output and pixels map both axes, so several source rows or
//     points can land on one target row or pixel, each drawing in turn;
//   - the delta-4 row style samples its rows and maps its columns;
//   - text maps its rows and samples its columns.
// At depth 0 the device converts colours to gray and writes each level into
// all three bytes of a pixel.
#pragma once

#include <memory>

#include "colour/prepared_brush.h"
#include "device/box.h"
#include "device/brs_device.h"
#include "device/scratch_buffer.h"
#include "dib/dib_reader.h"
#include "resample/sample_map.h"
#include "resample/target_device.h"

namespace bandrast {

class BrsScaledDevice : public BrsDevice {
 public:
  // vertical: the vertical source and target resolutions; the descriptor's are
  // the horizontal ones (and both, when vertical is null).
  BrsScaledDevice(const BrsSurfaceDesc& descriptor, const RECT& bandRect, void* buffer,
                  const BrsVerticalResolution* vertical);
  ~BrsScaledDevice() override;

  bool constructed() const { return constructed_ && target_ && target_->constructed(); }

  INT GetDeviceInfo(INT* out) override;
  void Enable(const RECT* bandRect, void* buffer) override;
  LONG RealizeObject(INT kind, const void* input, void* output, const void* textXform) override;
  DWORD ColorInfo(COLORREF colour, DWORD* out) override;
  SHORT Output(INT style, INT count, const void* points, SIZE_T pointsSize, const BrsPhysPen* pen,
               const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) override;
  SHORT BitBlt(INT dstX, INT dstY, const BITMAP* source, INT srcX, INT srcY, INT width, INT height, DWORD rop,
               const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) override;
  LONG ExtTextOut(INT x, INT y, const RECT* clip, const void* string, INT count, const void* fontImage,
                  INT fontOffset, SIZE_T fontImageSize, DRAWMODE* drawMode, const void* textXform,
                  const SHORT* widths, const RECT* opaque, UINT options) override;
  SHORT StretchDIBits(INT fGet, INT dstX, INT dstY, INT dstW, INT dstH, INT srcX, INT srcY, INT srcW, INT srcH,
                      const void* bits, SIZE_T bitsSize, const BITMAPINFO* info, SIZE_T infoSize,
                      const void* conversion, DWORD rop, const BrsPhysBrush* brush, DRAWMODE* drawMode,
                      const RECT* clip) override;
  LONG Pixel(INT x, INT y, DWORD colour, DRAWMODE* drawMode, const RECT* clip) override;
  LONG PolyPixel(INT x1, INT y1, INT x2, INT y2, DWORD colour, DRAWMODE* drawMode, const RECT* clip) override;
  SHORT SetDIBitsToDevice(INT x, INT y, INT startScan, INT numScans, const RECT* clip, DRAWMODE* drawMode,
                          const void* bits, SIZE_T bitsSize, const BITMAPINFO* info, SIZE_T infoSize,
                          const void* conversion) override;
  SHORT Control(INT escape, const void* input, void* output) override;

  const SampleGrid& grid() const { return grid_; }

 private:
  bool gray() const { return descriptor_.depth == 0; }
  // The band in source units.
  RECT BandInSource() const { return grid_.ToSource(band_); }
  // Converts `pixels` pixels at p (band order) to gray.
  static void ConvertToGray(std::uint8_t* p, std::size_t pixels);
  // Target column (row) of a band-relative source column (row) in the sampled
  // regime, or -1 when it is not drawn.
  long long SampledColumn(long long s) const;
  long long SampledRow(long long t) const;

  BrsSurfaceDesc descriptor_;
  SampleGrid grid_;
  SIZE scaled_{0, 0};
  RECT band_{0, 0, 0, 0};
  POINT offset_{0, 0};
  // Set while a bitmap's rows are blitted: the row bitmap is 24-bit at any depth.
  bool colourRows_ = false;
  std::unique_ptr<BrsTargetDevice> target_;
  BrsScratchBuffer scratch_;  // x lists of OS_POLYSCANLINE records
  bool constructed_ = false;
};

}  // namespace bandrast
