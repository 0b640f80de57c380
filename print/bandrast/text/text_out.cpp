// Raster-font text of the direct devices: an optional opaque rectangle, then
// the glyphs of 8-bit character codes or 16-bit glyph indexes, with character
// spacing and break justification from the DRAWMODE or the caller's widths.
#include <algorithm>
#include <bit>
#include <cstdlib>

#include "device/raster_device.h"
#include "platform/byte_order.h"
#include "text/font_image.h"

namespace bandrast {
namespace {

// Glyph columns and rows at or beyond this coordinate are never drawn.
constexpr long long kCoordinateLimit = 0x7FFF;

struct TextString {
  const std::uint8_t* data;
  bool glyphIndexes;
  unsigned Code(unsigned i) const { return glyphIndexes ? platform::load_le16(data + 2 * i) : data[i]; }
};

// The table entry of a character: glyph indexes name it, codes outside the
// font's range become its default character.
unsigned EntryOf(const FontImage& font, unsigned code) {
  if (font.glyph_indexes()) return code;
  if (code < font.first_char() || code > font.last_char()) code = font.first_char() + font.default_char();
  return code - font.first_char();
}

}  // namespace

LONG BrsRasterDevice::ExtTextOut(INT x, INT y, const RECT* clip, const void* string, INT count,
                                 const void* fontImage, INT fontOffset, SIZE_T fontImageSize, DRAWMODE* drawMode,
                                 const void* /*textXform*/, const SHORT* widths, const RECT* opaque, UINT options) {
  FontImage font;
  if (!drawMode || !font.Open(fontImage, fontImageSize, static_cast<unsigned>(fontOffset) & 0xFFFF))
    return BRS_FAILURE_32;
  const int signedCount = static_cast<SHORT>(count);
  const unsigned chars = static_cast<unsigned>(std::abs(signedCount));
  if (chars && !string) return BRS_FAILURE_32;
  const TextString text{static_cast<const std::uint8_t*>(string), font.glyph_indexes()};

  // Every character's table entry, and when drawing its glyph, must lie in the
  // image before anything is drawn.
  const bool drawing = signedCount > 0;
  for (unsigned i = 0; i < chars; ++i) {
    unsigned width;
    std::uint32_t glyph;
    if (!font.Entry(EntryOf(font, text.Code(i)), &width, &glyph)) return BRS_FAILURE_32;
    unsigned drawnWidth = (font.glyph_indexes() || font.proportional()) ? width : font.pix_width();
    if (drawing && !font.GlyphFits(glyph, drawnWidth)) return BRS_FAILURE_32;
  }

  RECT clipRect = clip ? *clip : RECT{0, 0, 0, 0};
  bool hasClip = clip != nullptr;
  if (opaque) {
    RECT opaqueRect = *opaque;
    bool fill = true;
    if (options & ETO_CLIPPED) {
      if (hasClip)
        IntersectRect(clipRect, clipRect, opaqueRect);
      else
        clipRect = opaqueRect;
      hasClip = true;
    }
    if (options & ETO_OPAQUE) {
      if (hasClip) IntersectRect(opaqueRect, opaqueRect, clipRect);
    } else {
      fill = false;
    }
    if (fill) {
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

  const long long dx = offset_.x, dy = offset_.y;
  Box area = DrawableBand();
  if (hasClip) area = area.Intersect(Box::Of(clipRect).Moved(dx, dy));

  const int bpp = bytes_per_pixel();
  const bool transparent = drawMode->bkMode == TRANSPARENT;
  std::uint8_t ink[3], paper[3];
  for (int b = 0; b < 3; ++b) {
    ink[b] = static_cast<std::uint8_t>(drawMode->TextColor >> (16 - 8 * b));
    paper[b] = static_cast<std::uint8_t>(drawMode->bkColor >> (16 - 8 * b));
  }

  // A glyph is stored column byte by column byte: byte k of a row holds
  // columns 8k to 8k + 7, most significant bit first, and the bytes of one
  // column group follow each other row by row. Each row reads its bytes once
  // and walks their bits; everything the loop needs is a local, since the
  // pixel stores could otherwise alias the captured values.
  auto drawGlyph = [&](long long X, long long Y, unsigned width, std::uint32_t glyph) {
    const long long left = std::max(X, area.left);
    const long long right = std::min({X + static_cast<long long>(width), kCoordinateLimit, area.right});
    if (left >= right) return;
    const long long top = std::max(Y, area.top);
    const long long bottom = std::min({Y + static_cast<long long>(font.pix_height()), kCoordinateLimit, area.bottom});
    const std::size_t height = font.pix_height();
    const std::uint8_t* const bits = font.GlyphBits(glyph);
    const unsigned firstColumn = static_cast<unsigned>(left - X);
    const unsigned columns = static_cast<unsigned>(right - left);
    const std::uint8_t ink0 = ink[0], ink1 = ink[1], ink2 = ink[2];
    const std::uint8_t paper0 = paper[0], paper1 = paper[1], paper2 = paper[2];
    const bool opaqueCells = !transparent;
    const bool threeBytes = bpp == 3;
    const std::size_t pixelBytes = static_cast<std::size_t>(bpp);
    auto put = [&](std::uint8_t* pixel, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
      pixel[0] = b0;
      if (threeBytes) {
        pixel[1] = b1;
        pixel[2] = b2;
      }
    };
    for (long long row = top; row < bottom; ++row) {
      std::uint8_t* const p = Address(left, row);
      const std::uint8_t* const rowBits = bits + (row - Y);
      // One glyph byte at a time: `pending` holds the byte's bits from the
      // current column on, the current column's in bit 7, limited to the
      // columns drawn. Transparent cells are skipped a byte or a run of
      // clear bits at a time.
      for (unsigned i = 0; i < columns;) {
        const unsigned column = firstColumn + i;
        const unsigned span = std::min(8 - column % 8, columns - i);
        const unsigned glyphByte = rowBits[(column / 8) * height];
        unsigned pending = ((glyphByte << (column % 8)) & 0xFFu) & (0xFF00u >> span);
        if (opaqueCells) {
          for (unsigned k = 0; k < span; ++k) {
            std::uint8_t* const pixel = p + (i + k) * pixelBytes;
            if ((pending << k) & 0x80u)
              put(pixel, ink0, ink1, ink2);
            else
              put(pixel, paper0, paper1, paper2);
          }
        } else {
          while (pending) {
            const unsigned k = static_cast<unsigned>(std::countl_zero(static_cast<std::uint8_t>(pending)));
            put(p + (i + k) * pixelBytes, ink0, ink1, ink2);
            pending &= ~(0x80u >> k);
          }
        }
        i += span;
      }
    }
  };

  // The glyph renderer over `n` characters from `first`; count <= 0 measures.
  auto render = [&](unsigned first, int renderCount, long long X, long long Y) -> LONG {
    const bool measuring = renderCount <= 0;
    const unsigned n = static_cast<unsigned>(std::abs(renderCount));
    long long extent = 0;
    if (font.glyph_indexes()) {
      for (unsigned i = 0; i < n; ++i) {
        unsigned width;
        std::uint32_t glyph;
        font.Entry(text.Code(first + i), &width, &glyph);
        extent += width;
        if (!measuring) drawGlyph(X, Y, width, glyph);
        X += width;
      }
      if (measuring) {
        drawMode->BreakErr = 0;
        return static_cast<LONG>((font.pix_height() << 16) + (static_cast<std::uint32_t>(extent) & 0xFFFF));
      }
      return static_cast<SHORT>(extent);
    }
    const unsigned breakEntry = font.break_char();
    const int breakExtra = drawMode->TBreakExtra;
    const int breakCount = drawMode->BreakCount;
    const int quotient = breakCount ? breakExtra / breakCount : 0;
    const int rest = breakExtra - breakCount * quotient;
    int error = drawMode->BreakErr;
    for (unsigned i = 0; i < n; ++i) {
      unsigned width;
      std::uint32_t glyph;
      const unsigned entry = EntryOf(font, text.Code(first + i));
      font.Entry(entry, &width, &glyph);
      const unsigned advance = font.proportional() ? width : font.pix_width();
      int extra = 0;
      if (breakExtra != 0 && entry == breakEntry) {
        error -= rest;
        extra = quotient;
        if (error <= 0) {
          extra = quotient + 1;
          error += breakCount;
        }
      }
      extent += advance + drawMode->CharExtra + extra;
      if (!measuring) drawGlyph(X, Y, advance, glyph);
      X += drawMode->CharExtra + static_cast<long long>(advance) + extra;
    }
    if (measuring) {
      drawMode->BreakErr = static_cast<SHORT>(error);
      return static_cast<LONG>((font.pix_height() << 16) + (static_cast<std::uint32_t>(extent) & 0xFFFF));
    }
    return static_cast<SHORT>(extent);
  };

  const long long X = static_cast<long long>(x) + dx;
  const long long Y = static_cast<long long>(y) + dy;
  if (!widths) return render(0, signedCount, X, Y);
  if (signedCount == 0) return 0;
  const int step = signedCount > 0 ? 1 : -1;
  long long at = X;
  LONG last = 0;
  int sum = 0;
  for (unsigned i = 0; i < chars; ++i) {
    last = render(i, step, at, Y);
    at += widths[i];
    if (i + 1 < chars) sum += widths[i];
  }
  return static_cast<LONG>(static_cast<std::uint32_t>(last) + static_cast<std::uint32_t>(static_cast<SHORT>(sum)));
}

}  // namespace bandrast
