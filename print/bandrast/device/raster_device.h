// BrsRasterDevice: the state and operations shared by the direct devices, which
// draw straight into a caller's 24-bit or 8-bit band buffer. Subclasses add
// BitBlt (the 24-bit and 8-bit devices) or wrap other devices (tagged device).
//
// Extension points for subclasses: every BrsDevice operation is virtual and may
// be replaced; PolyPixel calls the virtual Pixel; the text opaque fill calls the
// virtual BitBlt; pens and brushes go through the virtual ColorInfo. The shared
// machinery is protected: the prepared brush (prepared_brush()), PaintSpan for
// one device row, RunBlit for the blit routines, and PixelReach for the area
// PolyPixel needs to walk.
#pragma once

#include <cstdint>
#include <memory>

#include "blit/blit_op.h"
#include "colour/prepared_brush.h"
#include "device/box.h"
#include "device/brs_device.h"
#include "device/scratch_buffer.h"

namespace bandrast {

// The ten leading arguments of a blit, as the blit routines receive them.
struct BrsBlitCall {
  INT dstX;
  INT dstY;
  const BITMAP* source;
  INT srcX;
  INT srcY;
  INT width;
  INT height;
  DWORD rop;
  const BrsPhysBrush* brush;
  DRAWMODE* drawMode;
};

class BrsRasterDevice : public BrsDevice {
 public:
  // Full and sub-device form: a device over a buffer.
  BrsRasterDevice(const BrsSurfaceDesc& descriptor, const RECT& bandRect, void* buffer);
  // Descriptor-only form, for the size query.
  explicit BrsRasterDevice(const BrsSurfaceDesc& descriptor);
  ~BrsRasterDevice() override;

  // False when construction could not allocate the device's working memory.
  bool constructed() const { return constructed_; }

  // Row length in bytes of a surface, or -1 when the width is negative or the
  // rows or the whole buffer do not fit the address arithmetic.
  static long long StrideOf(const BrsSurfaceDesc& descriptor);

  INT GetDeviceInfo(INT* out) override;
  void Enable(const RECT* bandRect, void* buffer) override;
  LONG RealizeObject(INT kind, const void* input, void* output, const void* textXform) override;
  DWORD ColorInfo(COLORREF colour, DWORD* out) override;
  SHORT Output(INT style, INT count, const void* points, SIZE_T pointsSize, const BrsPhysPen* pen,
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

  const BrsSurfaceDesc& descriptor() const { return descriptor_; }
  int bytes_per_pixel() const { return bpp_; }
  const RECT& band_rect() const { return band_; }
  POINT drawing_offset() const { return offset_; }
  std::uint8_t* buffer() const { return buffer_; }
  LONG stride() const { return stride_; }
  const BrsPreparedBrush& prepared_brush() const { return brush_; }

 protected:
  // The part of the band rectangle that the buffer holds; empty without a buffer.
  Box DrawableBand() const { return drawable_; }
  std::uint8_t* Address(long long x, long long y) const {
    return buffer_ + (y - band_.top) * static_cast<long long>(stride_) + (x - band_.left) * bpp_;
  }
  // Paints device row y, columns [left, right) (inside the drawable band) with
  // the prepared brush under its ROP2; the pattern follows device coordinates.
  void PaintSpan(long long y, long long left, long long right);
  // Caller-coordinate area where this device's Pixel can change anything, so
  // PolyPixel walks no more than it; subclasses that map coordinates widen it.
  virtual Box PixelReach() const;

  // Sets the blit clip (caller clip moved by the offset; zeros for none).
  void SetBlitClip(const RECT& clip);
  // The common start of BitBlt: prepares the brush and sets the blit clip.
  // Returns kBlitProceeds when the routine of the ROP index is to run, else the
  // call's result: 1 for a hollow brush under a pattern code or index 0xAA, 0
  // when the DRAWMODE or the clip rectangle is missing.
  static constexpr SHORT kBlitProceeds = -1;
  SHORT BeginBlit(DWORD rop, const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip);
  // The shared blit engine behind the 17 blit routines of both direct devices.
  SHORT RunBlit(BltOp op, const BrsBlitCall& call, POINT offset, RECT band);

  // Hooks of the bitmap output for devices that keep a second plane. The
  // drawing offset is (0, 0) while they run, so coordinates are device
  // coordinates; bitCount is the source's bits per pixel. DibWillCopy runs
  // before a copy writes the visible rectangle; DibBlitRow draws one
  // destination row through a one-row bitmap (srcX 0, no clip); DibWillDarken
  // runs before a row is darkened with a row bitmap in band order. A 0 ends
  // the call with 0.
  virtual SHORT DibWillCopy(const RECT& visible, const BrsPhysBrush* brush, DRAWMODE* drawMode, int bitCount);
  virtual SHORT DibBlitRow(INT x, INT y, const BITMAP& row, DWORD rop, const BrsPhysBrush* brush,
                           DRAWMODE* drawMode, int bitCount);
  virtual SHORT DibWillDarken(INT x, INT y, const BITMAP& row, const BrsPhysBrush* brush, DRAWMODE* drawMode,
                              int bitCount);
  // Sets the drawing offset of the device and of any device it draws through.
  virtual void SetDrawingOffset(POINT offset) { offset_ = offset; }

  // Row-sized working lines of the span and blit loops.
  std::uint8_t* pattern_line() const { return lines_.get(); }
  std::uint8_t* mask_line() const { return lines_.get() + lineBytes_; }
  std::uint8_t* source_line() const { return lines_.get() + 2 * lineBytes_; }
  const std::uint8_t* zero_line() const { return lines_.get() + 3 * lineBytes_; }

  BrsSurfaceDesc descriptor_;
  LONG scaledWidth_ = 0;
  LONG scaledHeight_ = 0;
  RECT band_ = {0, 0, 0, 0};
  Box blitClip_;  // 64-bit, so a clip moved by any offset stays exact
  bool blitClipGiven_ = false;
  POINT offset_ = {0, 0};
  std::uint8_t* buffer_ = nullptr;
  BrsPreparedBrush brush_;
  LONG width_ = 0;
  LONG height_ = 0;
  LONG stride_ = 0;
  BrsScratchBuffer scratch_;

 private:
  void UpdateDrawable();
  bool AllocateLines();

  int bpp_;
  bool constructed_ = false;
  Box drawable_;
  std::unique_ptr<std::uint8_t[]> lines_;  // pattern, mask, source and zero lines
  std::size_t lineBytes_ = 0;
};

}  // namespace bandrast
