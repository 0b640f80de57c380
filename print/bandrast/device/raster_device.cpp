/*
 * Holds the geometry, pixel access, control calls and blit preamble shared by devices that draw
 * straight into a caller's band buffer. The constructor allocates the working memory; Enable then
 * fixes the row stride and computes the drawable box, which stays empty until that happens. Caller
 * coordinates become device coordinates by adding offset_, while band_ and drawable_ already are
 * device coordinates. BitBlt implementations start with BeginBlit, which leaves the prepared brush
 * and the clip in members for the routine that follows.
 */
#include "device/raster_device.h"

#include <cstring>
#include <limits>
#include <new>

#include "colour/colour.h"
#include "colour/realize.h"
#include "span/row_kernels.h"

namespace bandrast {
namespace {

int BytesPerPixel(const BrsSurfaceDesc& descriptor) { return descriptor.depth == 24 ? 3 : 1; }

// size x target / source, rounded down, computed as the quotient and remainder
// parts; a result beyond 32 bits is reported as 0.
LONG ScaledSize(LONG size, WORD target, WORD source) {
  if (source == 0) return 0;
  std::uint32_t value = static_cast<std::uint32_t>(size);
  // 1001 at 200 over 300 gives 3 * 200 + 101 * 200 / 300 = 600 + 67 = 667. The remainder product
  // fits 32 bits because both factors are below 65536.
  std::uint64_t scaled = static_cast<std::uint64_t>(value / source) * target + (value % source) * target / source;
  return scaled > 0xFFFFFFFFu ? 0 : static_cast<LONG>(static_cast<std::uint32_t>(scaled));
}

}  // namespace

BrsRasterDevice::BrsRasterDevice(const BrsSurfaceDesc& descriptor, const RECT& bandRect, void* buffer)
    : descriptor_(descriptor), band_(bandRect), buffer_(static_cast<std::uint8_t*>(buffer)),
      brush_(BytesPerPixel(descriptor)), bpp_(BytesPerPixel(descriptor)) {
  scaledWidth_ = ScaledSize(descriptor.width, descriptor.targetDpi, descriptor.sourceDpi);
  scaledHeight_ = ScaledSize(descriptor.height, descriptor.targetDpi, descriptor.sourceDpi);
  constructed_ = scratch_.Init(1024) && AllocateLines();
}

// Allocates no row lines, so UpdateDrawable keeps the drawable box empty for a device built this
// way.
BrsRasterDevice::BrsRasterDevice(const BrsSurfaceDesc& descriptor)
    : descriptor_(descriptor), brush_(BytesPerPixel(descriptor)), bpp_(BytesPerPixel(descriptor)) {
  scaledWidth_ = ScaledSize(descriptor.width, descriptor.targetDpi, descriptor.sourceDpi);
  scaledHeight_ = ScaledSize(descriptor.height, descriptor.targetDpi, descriptor.sourceDpi);
  constructed_ = scratch_.Init(1024);
}

BrsRasterDevice::~BrsRasterDevice() { scratch_.Free(); }

long long BrsRasterDevice::StrideOf(const BrsSurfaceDesc& descriptor) {
  if (descriptor.width < 0 || descriptor.height < 0) return -1;
  // Rows are padded to a multiple of 4 bytes: five 24-bit pixels take 15 bytes, and (15 + 3) & ~3
  // is 16.
  long long stride = (static_cast<long long>(descriptor.width) * BytesPerPixel(descriptor) + 3) & ~3LL;
  if (stride > std::numeric_limits<LONG>::max()) return -1;
  // Dividing the limit tests stride * height without overflowing; a zero height skips the
  // division.
  if (descriptor.height && stride > std::numeric_limits<std::ptrdiff_t>::max() / descriptor.height) return -1;
  return stride;
}

bool BrsRasterDevice::AllocateLines() {
  long long stride = StrideOf(descriptor_);
  if (stride < 0) return false;
  lineBytes_ = static_cast<std::size_t>(stride) + 4;
  lines_.reset(new (std::nothrow) std::uint8_t[4 * lineBytes_]);
  if (!lines_) return false;
  // The fourth line is handed out read-only by zero_line() and has to stay zero.
  std::memset(lines_.get(), 0, 4 * lineBytes_);
  return true;
}

void BrsRasterDevice::UpdateDrawable() {
  if (!buffer_ || !lines_) {
    drawable_ = {};
    return;
  }
  Box band = Box::Of(band_);
  // The buffer starts at the band's top-left corner and holds width_ by height_ pixels, so a
  // rectangle 100 rows high over a 64-row surface is cut to 64 rows.
  drawable_ = band.Intersect({band.left, band.top, band.left + width_, band.top + height_});
  if (drawable_.Empty()) drawable_ = {};
}

INT BrsRasterDevice::GetDeviceInfo(INT* out) {
  if (!out) return 0;
  out[0] = scaledWidth_;
  out[1] = scaledHeight_;
  return 8;
}

// A null rectangle keeps the current one. The buffer argument is ignored: the device stays on the
// buffer given to its constructor.
void BrsRasterDevice::Enable(const RECT* bandRect, void* /*buffer*/) {
  if (bandRect) band_ = *bandRect;
  width_ = descriptor_.width;
  height_ = descriptor_.height;
  long long stride = StrideOf(descriptor_);
  stride_ = stride < 0 ? 0 : static_cast<LONG>(stride);
  UpdateDrawable();
}

LONG BrsRasterDevice::RealizeObject(INT kind, const void* input, void* output, const void* /*textXform*/) {
  return RealizeObjectFor(*this, descriptor_.sourceDpi, kind, input, output);
}

DWORD BrsRasterDevice::ColorInfo(COLORREF colour, DWORD* out) {
  DWORD physical = descriptor_.depth == 24 ? colour : GrayColour(colour);
  if (out) *out = physical;
  return physical;
}

LONG BrsRasterDevice::Pixel(INT x, INT y, DWORD colour, DRAWMODE* drawMode, const RECT* clip) {
  if (!clip) return 0;
  // The sums are 64-bit, so a coordinate near the INT limits cannot wrap round into the band.
  long long X = static_cast<long long>(x) + offset_.x;
  long long Y = static_cast<long long>(y) + offset_.y;
  if (!drawable_.Contains(X, Y) || !Box::Of(*clip).Moved(offset_.x, offset_.y).Contains(X, Y)) return 0;
  std::uint8_t* p = Address(X, Y);
  // A null DRAWMODE makes this a read. The band stores blue, green, red, so bytes 0x10, 0x20, 0x30
  // return 0x102030 with red lowest; a gray 0x80 returns 0x808080.
  if (!drawMode) {
    if (bpp_ == 3) return static_cast<LONG>(p[2] | (p[1] << 8) | (static_cast<std::uint32_t>(p[0]) << 16));
    return static_cast<LONG>(p[0] * 0x010101u);
  }
  const unsigned table = Rop2Table(drawMode->Rop2);
  if (bpp_ == 3) {
    p[0] = Rop2Byte(static_cast<std::uint8_t>(colour >> 16), p[0], table);
    p[1] = Rop2Byte(static_cast<std::uint8_t>(colour >> 8), p[1], table);
    p[2] = Rop2Byte(static_cast<std::uint8_t>(colour), p[2], table);
  } else {
    p[0] = Rop2Byte(static_cast<std::uint8_t>(colour), p[0], table);
  }
  return 0;
}

Box BrsRasterDevice::PixelReach() const {
  return drawable_.Moved(-static_cast<long long>(offset_.x), -static_cast<long long>(offset_.y));
}

LONG BrsRasterDevice::PolyPixel(INT x1, INT y1, INT x2, INT y2, DWORD colour, DRAWMODE* drawMode,
                                const RECT* clip) {
  if (!clip) return 0;
  // Points outside the clip rectangle or the device's reach change nothing, so
  // the walk is cut to them; the visiting order stays rows top to bottom.
  Box area{std::min(x1, x2), std::min(y1, y2), static_cast<long long>(std::max(x1, x2)) + 1,
           static_cast<long long>(std::max(y1, y2)) + 1};
  // Both boxes are in caller coordinates, as Pixel adds the offset itself. The cut also bounds the
  // loops when the corners lie far outside the band.
  area = area.Intersect(Box::Of(*clip)).Intersect(PixelReach());
  for (long long y = area.top; y < area.bottom; ++y)
    for (long long x = area.left; x < area.right; ++x)
      Pixel(static_cast<INT>(x), static_cast<INT>(y), colour, drawMode, clip);
  return 0;
}

SHORT BrsRasterDevice::Control(INT escape, const void* input, void* /*output*/) {
  switch (static_cast<UINT>(escape) & 0xFFFF) {
    case BRS_SETORIGIN: {
      if (!input) return 0;
      std::int32_t xy[2];
      // Copied bytewise, so the input needs no particular alignment.
      std::memcpy(xy, input, sizeof xy);
      offset_ = {xy[0], xy[1]};
      return 1;
    }
    case BRS_SETBANDRECT:
      if (!input) return 0;
      std::memcpy(&band_, input, sizeof band_);
      // The drawable box is derived from band_ and would go stale without this.
      UpdateDrawable();
      return 1;
    case BRS_CLEARBAND:
      // 0xFF bytes are white in both pixel forms. The whole buffer is filled, whatever the band
      // rectangle; before Enable the size is 0.
      if (buffer_) std::memset(buffer_, 0xFF, static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_));
      return 1;
    default:
      return 0;
  }
}

void BrsRasterDevice::SetBlitClip(const RECT& clip) {
  blitClip_ = MovedClip(clip, offset_.x, offset_.y);
  blitClipGiven_ = !blitClip_.IsZero();
}

SHORT BrsRasterDevice::BeginBlit(DWORD rop, const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) {
  if (!drawMode || !clip) return 0;
  // Comes first because the hollow-brush test below reads the prepared kind.
  brush_.Prepare(nullptr, brush, drawMode);
  const unsigned index = RopIndex(rop);
  if (RopUsesPattern(index) && brush_.kind() == BrsPreparedBrush::kNone) return 1;
  SetBlitClip(*clip);
  // Index 0xAA leaves the destination as it is, so there is nothing to draw.
  if (index == 0xAA) return 1;
  return kBlitProceeds;
}

}  // namespace bandrast
