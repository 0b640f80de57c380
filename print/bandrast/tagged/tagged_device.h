// BrsTaggedDevice: a 24-bit colour band with an 8-bit tag plane beside it that
// records what painted each pixel last (BRS_TAG_IMAGE for bitmaps,
// BRS_TAG_GRAPHICS for everything else, BRS_TAG_BACKGROUND for the background
// of opaque text cells). Every drawing call first marks the tags of the pixels
// its raster operation changes, then goes unchanged to the colour sub-device.
// Marking is off from each band clear until the band's first bitmap, so a band
// without images costs only the clear.
//
// The base part is a 24-bit device over the colour buffer whose state follows
// the tagged device's: the bitmap output runs on it, with hooks that mark the
// tags and send row blits to the colour sub-device.
#pragma once

#include <memory>

#include "device/gray_device.h"
#include "device/rgb_device.h"

namespace bandrast {

class BrsTaggedDevice : public BrsRgbDevice {
 public:
  // The colour surface must be 24-bit; the tag buffer has the same width and
  // height, one byte per pixel.
  BrsTaggedDevice(const BrsSurfaceDesc& descriptor, const RECT& bandRect, void* colourBuffer, void* tagBuffer);
  ~BrsTaggedDevice() override;

  bool constructed() const;

  void Enable(const RECT* bandRect, void* buffer) override;
  SHORT Output(INT style, INT count, const void* points, SIZE_T pointsSize, const BrsPhysPen* pen,
               const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) override;
  SHORT BitBlt(INT dstX, INT dstY, const BITMAP* source, INT srcX, INT srcY, INT width, INT height, DWORD rop,
               const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) override;
  LONG ExtTextOut(INT x, INT y, const RECT* clip, const void* string, INT count, const void* fontImage,
                  INT fontOffset, SIZE_T fontImageSize, DRAWMODE* drawMode, const void* textXform,
                  const SHORT* widths, const RECT* opaque, UINT options) override;
  LONG Pixel(INT x, INT y, DWORD colour, DRAWMODE* drawMode, const RECT* clip) override;
  SHORT Control(INT escape, const void* input, void* output) override;

  // Marks the tags a blit changes: 1 done, 0 when the source cannot be judged
  // (then the blit is not drawn). A non-zero imageFlag resumes marking and
  // tags with BRS_TAG_IMAGE where the operation takes the source.
  virtual SHORT MarkTags(INT dstX, INT dstY, const BITMAP* source, INT srcX, INT srcY, INT width, INT height,
                         DWORD rop, const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip, int imageFlag);

  bool tags_suspended() const { return tagsSuspended_; }

 protected:
  SHORT DibWillCopy(const RECT& visible, const BrsPhysBrush* brush, DRAWMODE* drawMode, int bitCount) override;
  SHORT DibBlitRow(INT x, INT y, const BITMAP& row, DWORD rop, const BrsPhysBrush* brush, DRAWMODE* drawMode,
                   int bitCount) override;
  SHORT DibWillDarken(INT x, INT y, const BITMAP& row, const BrsPhysBrush* brush, DRAWMODE* drawMode,
                      int bitCount) override;
  void SetDrawingOffset(POINT offset) override;

 private:
  SHORT FillTags(BYTE tag, INT x, INT y, INT width, INT height, const RECT& clip);
  SHORT MarkSourceTags(BYTE tag, INT dstX, INT dstY, INT width, INT height, INT srcX, INT srcY,
                       const BITMAP* source, const DRAWMODE* drawMode, const RECT& clip, DWORD key);
  SHORT MarkPatternTags(BYTE tag, INT x, INT y, INT width, INT height, const BrsPhysBrush* brush,
                        const DRAWMODE* drawMode, const RECT& clip, DWORD key);
  SHORT MarkOutputTags(INT style, INT count, const void* points, SIZE_T pointsSize, const BrsPhysPen* pen,
                       const BrsPhysBrush* brush, const DRAWMODE* drawMode, const RECT* clip);
  SHORT MarkTextTags(INT x, INT y, const RECT* clip, const void* string, INT count, const void* fontImage,
                     INT fontOffset, SIZE_T fontImageSize, const DRAWMODE* drawMode, const void* textXform,
                     const SHORT* widths, const RECT* opaque, UINT options);
  void MarkPixelTags(INT x, INT y, DWORD colour, const DRAWMODE* drawMode, const RECT* clip);

  bool tagsSuspended_ = true;
  std::uint8_t* tagBuffer_;
  LONG tagStride_ = 0;
  // Declared colour first, so the tag device is destroyed first.
  std::unique_ptr<BrsRgbDevice> colourDevice_;
  std::unique_ptr<BrsGrayDevice> tagDevice_;
};

}  // namespace bandrast
