// Text on the resampling device. The glyphs are laid out and drawn in source
// units exactly as on the direct devices, into two scratch canvases prefilled
// with different bytes (a pixel that differs between them was not written);
// each written canvas row then goes to the target row it maps to, later rows
// overwriting earlier ones, and each canvas column to the target column of its
// unit when that unit is a sample unit.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "device/rgb_device.h"
#include "platform/byte_order.h"
#include "resample/scaled_device.h"
#include "text/font_image.h"

namespace bandrast {
namespace {

// A scratch surface in source units over `area` (absolute), prefilled with `fill`.
struct Canvas {
  Canvas(const Box& area, POINT offset, std::uint8_t fill) {
    const LONG w = static_cast<LONG>(area.right - area.left), h = static_cast<LONG>(area.bottom - area.top);
    stride = (w * 3 + 3) & ~3;
    bytes.assign(static_cast<std::size_t>(stride) * h + 1, fill);
    const BrsSurfaceDesc desc{BRS_TYPE_DIRECT, 24, 360, w, h, 360};
    const RECT band = {ClampToLong(area.left), ClampToLong(area.top), ClampToLong(area.right),
                       ClampToLong(area.bottom)};
    device = std::make_unique<BrsRgbDevice>(desc, band, bytes.data());
    device->Enable(&band, bytes.data());
    const std::int32_t xy[2] = {offset.x, offset.y};
    device->Control(BRS_SETORIGIN, xy, nullptr);
  }
  const std::uint8_t* At(long long col, long long row) const { return bytes.data() + row * stride + col * 3; }

  LONG stride;
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<BrsRgbDevice> device;
};

}  // namespace

LONG BrsScaledDevice::ExtTextOut(INT x, INT y, const RECT* clip, const void* string, INT count,
                                 const void* fontImage, INT fontOffset, SIZE_T fontImageSize, DRAWMODE* drawMode,
                                 const void* textXform, const SHORT* widths, const RECT* opaque, UINT options) {
  FontImage font;
  if (!drawMode || !font.Open(fontImage, fontImageSize, static_cast<unsigned>(fontOffset) & 0xFFFF))
    return BRS_FAILURE_32;
  const int signedCount = static_cast<SHORT>(count);
  const unsigned chars = static_cast<unsigned>(std::abs(signedCount));
  if (chars && !string) return BRS_FAILURE_32;

  // Where glyphs can land, in source units: the glyph rows, and columns within
  // the string's widest possible reach, cut to the clip and the band.
  const RECT bandS = BandInSource();
  Box area = Box::Of(bandS);
  if (clip) area = area.Intersect(Box::Of(*clip).Moved(offset_.x, offset_.y));
  const long long X = static_cast<long long>(x) + offset_.x, Y = static_cast<long long>(y) + offset_.y;
  long long reach = 0;
  const long long spacing = std::abs(static_cast<long long>(drawMode->CharExtra)) +
                            std::abs(static_cast<long long>(drawMode->TBreakExtra)) + 1;
  const auto* codes = static_cast<const std::uint8_t*>(string);
  for (unsigned i = 0; i < chars; ++i) {
    unsigned code = font.glyph_indexes() ? platform::load_le16(codes + 2 * i) : codes[i];
    if (!font.glyph_indexes() && (code < font.first_char() || code > font.last_char()))
      code = font.first_char() + font.default_char();
    unsigned width = 0;
    std::uint32_t glyph;
    if (!font.Entry(font.glyph_indexes() ? code : code - font.first_char(), &width, &glyph)) return BRS_FAILURE_32;
    reach += std::max<long long>(width, font.pix_width()) + spacing + (widths ? std::abs(widths[i]) : 0);
  }
  area = area.Intersect({X - reach, Y, X + reach + 1, Y + static_cast<long long>(font.pix_height())});
  if (signedCount <= 0 || area.Empty()) area = {};

  // Lay the glyphs out on the canvases; the first call also checks the font.
  Canvas inked(area, offset_, 0x00);
  const UINT glyphOptions = options & ~ETO_OPAQUE;
  const LONG result = inked.device->ExtTextOut(x, y, clip, string, count, fontImage, fontOffset, fontImageSize,
                                               drawMode, textXform, widths, opaque, glyphOptions);
  if (result == BRS_FAILURE_32) return result;

  // The opaque rectangle, painted in source units through this device's blit.
  if (opaque) {
    RECT clipRect = clip ? *clip : RECT{0, 0, 0, 0};
    bool hasClip = clip != nullptr;
    RECT opaqueRect = *opaque;
    if (options & ETO_CLIPPED) {
      if (hasClip)
        IntersectRect(clipRect, clipRect, opaqueRect);
      else
        clipRect = opaqueRect;
      hasClip = true;
    }
    if (options & ETO_OPAQUE) {
      if (hasClip) IntersectRect(opaqueRect, opaqueRect, clipRect);
      opaqueRect.left = std::max<LONG>(opaqueRect.left, 0);
      opaqueRect.top = std::max<LONG>(opaqueRect.top, 0);
      if (opaqueRect.left < opaqueRect.right && opaqueRect.top < opaqueRect.bottom) {
        LOGBRUSH logical{BS_SOLID, drawMode->bkColor, 0, 0};
        BrsPhysBrush background;
        RealizeObject(OBJ_BRUSH, &logical, &background, nullptr);
        const RECT noClip{0, 0, 0, 0};
        BitBlt(opaqueRect.left, opaqueRect.top, nullptr, 0, 0, opaqueRect.right - opaqueRect.left,
               opaqueRect.bottom - opaqueRect.top, PATCOPY, &background, drawMode, hasClip ? &clipRect : &noClip);
      }
    }
  }
  if (area.Empty()) return result;

  Canvas blank(area, offset_, 0xFF);
  blank.device->ExtTextOut(x, y, clip, string, count, fontImage, fontOffset, fontImageSize, drawMode, textXform,
                           widths, opaque, glyphOptions);
  const Box drawable = target_->drawable();
  for (long long row = area.top; row < area.bottom; ++row) {
    const long long ty = grid_.vertical.ToTarget(ClampToLong(row));
    if (ty < drawable.top) continue;
    if (ty >= drawable.bottom) break;
    for (long long col = std::max(area.left, 0LL); col < area.right; ++col) {
      const long long tx = grid_.horizontal.TableTarget(ClampToLong(col));
      if (tx < 0 || tx < drawable.left) continue;
      if (tx >= drawable.right) break;
      const std::uint8_t* a = inked.At(col - area.left, row - area.top);
      const std::uint8_t* b = blank.At(col - area.left, row - area.top);
      if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) std::memcpy(target_->At(tx, ty), a, 3);
    }
  }
  return result;
}

}  // namespace bandrast
