/*
 * Keeps a colour plane and a plane of one tag byte per pixel in step. Output, blits and text first
 * mark tags from their arguments and then repeat the call on colourDevice_; if marking fails they
 * return 0 with the colours untouched. This object is itself a device over the same colour buffer,
 * so origin and band have to change in it and both sub-devices together, or tags and colours would
 * land on different pixels. Clearing the band suspends marking until an image operation arrives.
 */
#include "tagged/tagged_device.h"

#include <cstring>
#include <new>

#include "tagged/tag_brushes.h"

namespace bandrast {
namespace {

BrsSurfaceDesc TagSurface(BrsSurfaceDesc descriptor) {
  descriptor.depth = 8;
  return descriptor;
}

}  // namespace

BrsTaggedDevice::BrsTaggedDevice(const BrsSurfaceDesc& descriptor, const RECT& bandRect, void* colourBuffer,
                                 void* tagBuffer)
    : BrsRgbDevice(descriptor, bandRect, colourBuffer), tagBuffer_(static_cast<std::uint8_t*>(tagBuffer)) {
  // A failed allocation leaves a null pointer that only constructed() reports. The drawing methods
  // use both devices unchecked, so constructed() has to be true before they are called.
  colourDevice_.reset(new (std::nothrow) BrsRgbDevice(descriptor, bandRect, colourBuffer));
  tagDevice_.reset(new (std::nothrow) BrsGrayDevice(TagSurface(descriptor), bandRect, tagBuffer));
  if (colourDevice_) colourDevice_->Enable(&bandRect, colourBuffer);
  if (tagDevice_) {
    tagDevice_->Enable(&bandRect, tagBuffer);
    // The tag plane has 8 bits per pixel, so its rows need their own stride and cannot use that of
    // the colour plane.
    tagStride_ = tagDevice_->stride();
  }
}

BrsTaggedDevice::~BrsTaggedDevice() = default;

bool BrsTaggedDevice::constructed() const {
  return BrsRgbDevice::constructed() && colourDevice_ && colourDevice_->constructed() && tagDevice_ &&
         tagDevice_->constructed();
}

void BrsTaggedDevice::Enable(const RECT* bandRect, void* buffer) {
  // The sub-devices were enabled at construction; only the base part follows.
  BrsRasterDevice::Enable(bandRect, buffer);
}

SHORT BrsTaggedDevice::Output(INT style, INT count, const void* points, SIZE_T pointsSize, const BrsPhysPen* pen,
                              const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) {
  if (!MarkOutputTags(style, count, points, pointsSize, pen, brush, drawMode, clip)) return 0;
  return colourDevice_->Output(style, count, points, pointsSize, pen, brush, drawMode, clip);
}

SHORT BrsTaggedDevice::BitBlt(INT dstX, INT dstY, const BITMAP* source, INT srcX, INT srcY, INT width, INT height,
                              DWORD rop, const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) {
  // The flag 0 marks this as a non-image blit: it writes the graphics tag and does not end a
  // suspension.
  if (!MarkTags(dstX, dstY, source, srcX, srcY, width, height, rop, brush, drawMode, clip, 0)) return 0;
  return colourDevice_->BitBlt(dstX, dstY, source, srcX, srcY, width, height, rop, brush, drawMode, clip);
}

LONG BrsTaggedDevice::ExtTextOut(INT x, INT y, const RECT* clip, const void* string, INT count,
                                 const void* fontImage, INT fontOffset, SIZE_T fontImageSize, DRAWMODE* drawMode,
                                 const void* textXform, const SHORT* widths, const RECT* opaque, UINT options) {
  if (!MarkTextTags(x, y, clip, string, count, fontImage, fontOffset, fontImageSize, drawMode, textXform, widths,
                    opaque, options)) {
    return 0;
  }
  return colourDevice_->ExtTextOut(x, y, clip, string, count, fontImage, fontOffset, fontImageSize, drawMode,
                                   textXform, widths, opaque, options);
}

// Unlike the other drawing calls, the marking step has no result here and cannot stop the colour
// plane.
LONG BrsTaggedDevice::Pixel(INT x, INT y, DWORD colour, DRAWMODE* drawMode, const RECT* clip) {
  // The answer is always the colour plane's: a read gives the pixel, a write 0.
  MarkPixelTags(x, y, colour, drawMode, clip);
  return colourDevice_->Pixel(x, y, colour, drawMode, clip);
}

SHORT BrsTaggedDevice::Control(INT escape, const void* input, void* output) {
  switch (static_cast<UINT>(escape) & 0xFFFF) {
    case BRS_SETORIGIN:
    case BRS_SETBANDRECT:
      // The base device judges the request first; the sub-devices follow only once it is accepted,
      // so a refused origin or band changes neither of them.
      if (!BrsRasterDevice::Control(escape, input, output)) return 0;
      tagDevice_->Control(escape, input, output);
      colourDevice_->Control(escape, input, output);
      return 1;
    case BRS_CLEARBAND:
      // 0xFF in every byte makes the colour plane white.
      if (buffer_) std::memset(buffer_, 0xFF, static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_));
      if (tagBuffer_) {
        std::memset(tagBuffer_, BRS_TAG_GRAPHICS, static_cast<std::size_t>(tagStride_) * static_cast<std::size_t>(height_));
        // The plane now holds the graphics tag everywhere, so marking can pause until an image
        // needs a different one.
        tagsSuspended_ = true;
      }
      return 1;
    default:
      return 0;
  }
}

// FillTags and the 24-bit source loop use offset_ directly, while blits and spans use the
// sub-devices' origins, so all three must match.
void BrsTaggedDevice::SetDrawingOffset(POINT offset) {
  offset_ = offset;
  const std::int32_t xy[2] = {offset.x, offset.y};
  tagDevice_->Control(BRS_SETORIGIN, xy, nullptr);
  colourDevice_->Control(BRS_SETORIGIN, xy, nullptr);
}

// Marks the whole visible rectangle before a copy. The null source is never read, because SRCCOPY
// has key 0xCC and falls to the plain fill in MarkTags; a nonzero bitCount selects the image tag.
SHORT BrsTaggedDevice::DibWillCopy(const RECT& visible, const BrsPhysBrush* brush, DRAWMODE* drawMode,
                                   int bitCount) {
  const RECT noClip{0, 0, 0, 0};
  return MarkTags(visible.left, visible.top, nullptr, visible.left, 0, visible.right - visible.left,
                  visible.bottom - visible.top, SRCCOPY, brush, drawMode, &noClip, bitCount);
}

// Handles one row as a bitmap of height 1: the tags are marked from the row's own pixels, then the
// row is blitted to the colour plane.
SHORT BrsTaggedDevice::DibBlitRow(INT x, INT y, const BITMAP& row, DWORD rop, const BrsPhysBrush* brush,
                                  DRAWMODE* drawMode, int bitCount) {
  const RECT noClip{0, 0, 0, 0};
  if (!MarkTags(x, y, &row, 0, 0, row.bmWidth, 1, rop, brush, drawMode, &noClip, bitCount)) return 0;
  return colourDevice_->BitBlt(x, y, &row, 0, 0, row.bmWidth, 1, rop, brush, drawMode, &noClip);
}

SHORT BrsTaggedDevice::DibWillDarken(INT x, INT y, const BITMAP& row, const BrsPhysBrush* brush,
                                     DRAWMODE* drawMode, int bitCount) {
  // Darkening changes the pixels whose source is not white, as SRCAND does;
  // the test is the same in band order.
  const RECT noClip{0, 0, 0, 0};
  // Only the tags are written here. SRCAND has key 0x88, so pixels of the row that are white keep
  // their tag.
  return MarkTags(x, y, &row, 0, 0, row.bmWidth, 1, SRCAND, brush, drawMode, &noClip, bitCount);
}

}  // namespace bandrast
