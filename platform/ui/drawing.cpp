// Text and drawing calls: each checks its context, records itself with the
// device pixels it may touch, and draws on the raster surface when one is bound.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/last_error.h"
#include "platform/ui/internal/dib_masks.h"
#include "platform/ui/internal/gdi_objects.h"
#include "platform/ui/internal/raster_surface.h"

namespace platform::ui {
namespace {

// Records hold plain integers, so a handle is widened through uintptr_t and can be logged beside
// coordinates and flags.
long long handle_value(const void* handle) { return static_cast<long long>(reinterpret_cast<std::uintptr_t>(handle)); }

// A negative count means the text ends at its null byte. That path reads `text`, so the caller
// must have ruled out a null pointer first, as DrawTextA does.
int text_length(LPCSTR text, int count) { return count < 0 ? static_cast<int>(std::strlen(text)) : count; }

// `count` is in character cells, not bytes, so callers pass the result of CellCount. With an
// advance of 8 and a height of 16, five cells measure 40 by 16.
SIZE extent(const DcObject& dc, int count) {
  FontCell cell = CellOf(dc.state.font->font);
  return SIZE{cell.advance * count, cell.height};
}

// Device pixels a text of `size` at (x, y) covers, turned by the font's escapement.
RECT text_box(const DcObject& dc, int x, int y, SIZE size) {
  RECT box{x, y, x + size.cx, y + size.cy};
  // Escapement is in tenths of a degree, so 900 is a quarter turn: the text runs upwards from (x,
  // y) and its width becomes the height of the box. A 40 by 16 text at (10, 100) covers x 10 to 26
  // and y 60 to 100.
  if (dc.state.font->font.lfEscapement == 900) box = RECT{x, y - size.cx, x + size.cy, y};
  return ToDevice(dc, box);
}

}  // namespace
}  // namespace platform::ui

using namespace platform::ui;

// Declares `context` in the calling function and returns from that function when the handle is not
// a device context, so it has to stand at function scope and be used once there. `fail` is
// whatever the particular call reports as failure: FALSE, 0 or CLR_INVALID.
#define DC_OR(dc, fail)                    \
  auto context = FindGdiAs<DcObject>(dc); \
  if (!context) {                          \
    SetLastError(ERROR_INVALID_HANDLE);    \
    return fail;                           \
  }

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  DC_OR(dc, FALSE)
  if (!metrics) return platform::Fail(ERROR_INVALID_PARAMETER);
  const LOGFONTA& font = context->state.font->font;
  FontCell cell = CellOf(font);
  *metrics = TEXTMETRICA{};
  metrics->tmHeight = cell.height;
  metrics->tmAscent = cell.ascent;
  // Derived from the other two so that ascent plus descent always equals the height: 16 with an
  // ascent of 13 leaves 3.
  metrics->tmDescent = cell.height - cell.ascent;
  metrics->tmInternalLeading = cell.internal_leading;
  metrics->tmAveCharWidth = cell.advance;
  metrics->tmMaxCharWidth = cell.advance * 2;
  metrics->tmOverhang = cell.overstrike;
  // A weight of 0 in a LOGFONT means "don't care", so the metrics report the normal weight instead
  // of 0.
  metrics->tmWeight = font.lfWeight ? font.lfWeight : FW_NORMAL;
  metrics->tmDigitizedAspectX = metrics->tmDigitizedAspectY = 96;
  metrics->tmFirstChar = 0x20;
  metrics->tmLastChar = 0xFF;
  metrics->tmDefaultChar = '?';
  metrics->tmBreakChar = ' ';
  metrics->tmItalic = font.lfItalic;
  metrics->tmUnderlined = font.lfUnderline;
  metrics->tmStruckOut = font.lfStrikeOut;
  metrics->tmPitchAndFamily = font.lfPitchAndFamily;
  // The character set follows the process's ANSI code page, 932 being Japanese Shift-JIS, and not
  // the lfCharSet the font was created with.
  metrics->tmCharSet = GetACP() == 932 ? SHIFTJIS_CHARSET : ANSI_CHARSET;
  return TRUE;
}

// Needs an explicit length: a negative count is refused here, while null text is accepted when the
// count is 0. It measures with the same extent() that ExtTextOutA uses when no widths are given,
// so both agree on the size.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
  DC_OR(dc, FALSE)
  if (!size || count < 0 || (count && !text)) return platform::Fail(ERROR_INVALID_PARAMETER);
  *size = extent(*context, CellCount(text, count));
  return TRUE;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* widths) {
  DC_OR(dc, FALSE)
  if (count && !text) return platform::Fail(ERROR_INVALID_PARAMETER);
  // Capped because a larger UINT would turn negative as an int.
  int n = static_cast<int>(std::min<UINT>(count, 0x7FFFFFFF));
  SIZE size = extent(*context, CellCount(text, n));
  // The caller's widths replace the font's advance, one entry for each of the n bytes, and the
  // height stays that of the font. Widths of 8, 8 and 10 give a text 26 wide.
  if (widths) {
    size.cx = 0;
    for (int i = 0; i < n; ++i) size.cx += widths[i];
  }
  RECT touched = text_box(*context, x, y, size);
  RECT opaque{};
  // Without one of these two flags the rectangle has no effect on the touched area and is only
  // recorded.
  if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
    opaque = ToDevice(*context, *rect);
    // An opaque rectangle is painted even where no text falls, so the area grows to cover both.
    // Clipping has to come after this: with text over x 0 to 40 and a rectangle over 10 to 30, the
    // union is 0 to 40 and the clip cuts it back to 10 to 30.
    if (options & ETO_OPAQUE) touched = RECT{std::min(touched.left, opaque.left), std::min(touched.top, opaque.top),
                                             std::max(touched.right, opaque.right),
                                             std::max(touched.bottom, opaque.bottom)};
    if (options & ETO_CLIPPED) touched = Intersect(touched, opaque);
  }
  // The arguments are recorded as the caller gave them, with zeros for a missing rectangle; only
  // `touched` is in device pixels.
  Record(dc, *context, "ExtTextOut",
         {x, y, options, rect ? rect->left : 0, rect ? rect->top : 0, rect ? rect->right : 0, rect ? rect->bottom : 0, n},
         touched, std::string(text ? text : "", static_cast<std::size_t>(n)));
  if (context->surface)
    context->surface->Text(*context, x, y, options, rect, text, n);
  return TRUE;
}

// The sign is checked before the cast, since a negative count would become a huge UINT. The handle
// is checked later, in ExtTextOutA.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  if (count < 0) return platform::Fail(ERROR_INVALID_PARAMETER);
  return ExtTextOutA(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

// Lays the text out as a single line and returns its height, or 0 on failure. Null text is
// accepted only with a count of 0.
int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
  DC_OR(dc, 0)
  if (!rect || (!text && count)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = text ? text_length(text, count) : 0;
  // One line: the text's own characters with the '&' prefixes taken out.
  std::string shown;
  for (int i = 0; i < n; ++i) {
    // Skips the '&' and takes the next character whatever it is, so "&File" shows "File" and "&&"
    // shows one '&'. An '&' at the very end has nothing to mark and is kept.
    if (!(format & DT_NOPREFIX) && text[i] == '&' && i + 1 < n) ++i;
    // Each break character counts by itself: under DT_SINGLELINE a "\r\n" pair becomes two spaces.
    if (text[i] == '\r' || text[i] == '\n') {
      if (format & DT_SINGLELINE) shown += ' ';
      continue;
    }
    shown += text[i];
  }
  SIZE size = extent(*context, CellCount(shown.data(), static_cast<int>(shown.size())));
  // Measuring only: the right and bottom edges are moved to fit and the call returns before
  // anything is recorded or drawn.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + size.cx;
    rect->bottom = rect->top + size.cy;
    return size.cy;
  }
  int x = rect->left, y = rect->top;
  // In a rectangle from 0 to 100, a text 40 wide starts at 30. One wider than the rectangle starts
  // left of it and sticks out on both sides. DT_CENTER wins when DT_RIGHT is also set.
  if (format & DT_CENTER) x = rect->left + (rect->right - rect->left - size.cx) / 2;
  else if (format & DT_RIGHT) x = rect->right - size.cx;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - size.cy) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - size.cy;
  }
  RECT touched = text_box(*context, x, y, size);
  // The same DT_NOCLIP test picks the surface's clip option below; the two must agree or the
  // recorded area would not match the drawn one.
  if (!(format & DT_NOCLIP)) touched = Intersect(touched, ToDevice(*context, *rect));
  Record(dc, *context, "DrawText", {rect->left, rect->top, rect->right, rect->bottom, format, x, y}, touched, shown);
  if (context->surface) {
    UINT options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    // The background mode belongs to the device context and outlives this call, so it is put back
    // after drawing. A return added in between would leave the context transparent.
    int saved_mode = std::exchange(context->state.background_mode, TRANSPARENT);
    context->surface->Text(*context, x, y, options, rect, shown.data(), static_cast<int>(shown.size()));
    context->state.background_mode = saved_mode;
  }
  return size.cy;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DC_OR(dc, 0)
  auto object = FindGdiAs<BrushObject>(brush);
  if (!rect || !object) {
    // When both arguments are bad, the missing rectangle decides the error code.
    SetLastError(!rect ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  RECT device = ToDevice(*context, *rect);
  Record(dc, *context, "FillRect", {rect->left, rect->top, rect->right, rect->bottom, handle_value(brush)}, device);
  if (context->surface) context->surface->FillWith(*context, device, object->brush);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DC_OR(dc, 0)
  auto object = FindGdiAs<BrushObject>(brush);
  if (!rect || !object) {
    SetLastError(!rect ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  RECT d = ToDevice(*context, *rect);
  Record(dc, *context, "FrameRect", {rect->left, rect->top, rect->right, rect->bottom, handle_value(brush)}, d);
  // Right and bottom edges are exclusive, so the last column is right - 1 and the last row bottom
  // - 1. A frame of 10, 10, 20, 15 paints rows 10 and 14 and columns 10 and 19. An empty rectangle
  // is skipped because those strips would fall outside it.
  if (context->surface && object->brush.lbStyle == BS_SOLID && !IsEmpty(d)) {
    COLORREF c = object->brush.lbColor;
    context->surface->Fill(*context, RECT{d.left, d.top, d.right, d.top + 1}, c);
    context->surface->Fill(*context, RECT{d.left, d.bottom - 1, d.right, d.bottom}, c);
    context->surface->Fill(*context, RECT{d.left, d.top, d.left + 1, d.bottom}, c);
    context->surface->Fill(*context, RECT{d.right - 1, d.top, d.right, d.bottom}, c);
  }
  return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  DC_OR(dc, FALSE)
  RECT d = ToDevice(*context, RECT{left, top, right, bottom});
  Record(dc, *context, "Rectangle", {left, top, right, bottom}, d);
  if (context->surface && !IsEmpty(d)) {
    const auto& brush = context->state.brush->brush;
    // The interior is inset by one pixel on each side to leave room for the outline: 10, 10, 20,
    // 15 is filled over 11, 11, 19, 14.
    context->surface->FillWith(*context, RECT{d.left + 1, d.top + 1, d.right - 1, d.bottom - 1}, brush);
    // The four lines go round from the top left corner, each starting where the one before it
    // ended, which closes the outline.
    context->surface->Line(*context, POINT{d.left, d.top}, POINT{d.right - 1, d.top});
    context->surface->Line(*context, POINT{d.right - 1, d.top}, POINT{d.right - 1, d.bottom - 1});
    context->surface->Line(*context, POINT{d.right - 1, d.bottom - 1}, POINT{d.left, d.bottom - 1});
    context->surface->Line(*context, POINT{d.left, d.bottom - 1}, POINT{d.left, d.top});
  }
  return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
  DC_OR(dc, FALSE)
  if (previous) *previous = context->state.current;
  context->state.current = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  DC_OR(dc, FALSE)
  POINT from = context->state.current;
  // The line may run in any direction, hence the min and max. The extra 1 makes the end pixels
  // part of the box: from (5, 5) to (2, 5) it is 2, 5, 6, 6, where a level line would otherwise
  // have no height.
  RECT d = ToDevice(*context, RECT{std::min(from.x, x), std::min(from.y, y), std::max(from.x, x) + 1,
                                   std::max(from.y, y) + 1});
  Record(dc, *context, "LineTo", {from.x, from.y, x, y}, d);
  if (context->surface) {
    // Line takes device points, so the origin is added here, while the record above keeps the
    // logical ones.
    POINT o = context->state.origin;
    context->surface->Line(*context, POINT{from.x + o.x, from.y + o.y}, POINT{x + o.x, y + o.y}, true);
  }
  // Moves even when no surface is bound, so that the next LineTo continues from this end.
  context->state.current = POINT{x, y};
  return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  DC_OR(dc, FALSE)
  if (!rect) return platform::Fail(ERROR_INVALID_PARAMETER);
  RECT d = ToDevice(*context, *rect);
  Record(dc, *context, "DrawFocusRect", {rect->left, rect->top, rect->right, rect->bottom}, d);
  if (context->surface) context->surface->FocusRect(*context, d);
  return TRUE;
}

BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int source_x, int source_y, int source_width,
                int source_height, DWORD rop) {
  DC_OR(dc, FALSE)
  auto from = source ? FindGdiAs<DcObject>(source) : nullptr;
  // A null source is allowed, for raster operations that need none; a handle that is given but
  // unknown is an error.
  if (source && !from) return platform::Fail(ERROR_INVALID_HANDLE);
  RECT d = ToDevice(*context, RECT{x, y, x + width, y + height});
  Record(dc, *context, "StretchBlt",
         {x, y, width, height, handle_value(source), source_x, source_y, source_width, source_height, rop}, d);
  if (context->surface) {
    // Only a memory context supplies a source bitmap; for any other source Blit gets null.
    BitmapObject* bitmap = from && from->memory ? from->state.bitmap.get() : nullptr;
    POINT o = context->state.origin;
    // Source coordinates are shifted by the source context's own origin, not by the destination's.
    POINT so = from ? from->state.origin : POINT{};
    context->surface->Blit(*context, x + o.x, y + o.y, width, height, bitmap, source_x + so.x, source_y + so.y,
                           source_width, source_height, rop);
  }
  return TRUE;
}

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int source_x, int source_y, DWORD rop) {
  // Equal source and destination sizes mean no scaling. The call is recorded under the name
  // StretchBlt.
  return StretchBlt(dc, x, y, width, height, source, source_x, source_y, width, height, rop);
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int source_x, int source_y, int source_width,
                  int source_height, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  DC_OR(dc, 0)
  std::size_t info_size = ClaimedInfoSize(info, usage);
  DibLayout layout;
  // The order matters: null bits and an info size of 0 are ruled out before the header is checked,
  // and `layout` is used only once that check has passed.
  if (!bits || !info_size || !CheckBitmapInfo(info, info_size, SIZE_MAX, usage, layout)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  RECT d = ToDevice(*context, RECT{x, y, x + width, y + height});
  Record(dc, *context, "StretchDIBits",
         {x, y, width, height, source_x, source_y, source_width, source_height, layout.width,
          info->bmiHeader.biHeight, layout.bits_per_pixel, rop},
         d);
  if (context->surface) {
    POINT o = context->state.origin;
    // Declared outside the surface call so that whatever UsePlainRows puts in it lives until the
    // drawing is done.
    PlainDib plain;
    UsePlainRows(bits, info, info_size, layout, plain);
    context->surface->StretchDib(*context, x + o.x, y + o.y, width, height, source_x, source_y, source_width,
                                 source_height, bits, info, info_size, layout.image_size, rop);
  }
  // Returns the size of the destination height without its sign, so -20 gives 20.
  return height < 0 ? -height : height;
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int source_x, int source_y, UINT start_scan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  DC_OR(dc, 0)
  std::size_t info_size = ClaimedInfoSize(info, usage);
  DibLayout layout;
  // The last test subtracts instead of adding, so a huge `lines` cannot wrap past it, and the test
  // before it keeps the subtraction from going below 0. With 100 rows and a start of 90, 10 lines
  // pass and 11 fail.
  if (!bits || !info_size || !CheckBitmapInfo(info, info_size, SIZE_MAX, usage, layout) ||
      start_scan > static_cast<UINT>(layout.height) || lines > static_cast<UINT>(layout.height) - start_scan) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The cap keeps a huge DWORD from turning negative in the recorded box; the surface below is
  // given the sizes without it.
  RECT d = ToDevice(*context, RECT{x, y, x + static_cast<int>(std::min<DWORD>(width, 0x7FFF)),
                                   y + static_cast<int>(std::min<DWORD>(height, 0x7FFF))});
  Record(dc, *context, "SetDIBitsToDevice",
         {x, y, width, height, source_x, source_y, start_scan, lines, layout.width, info->bmiHeader.biHeight,
          layout.bits_per_pixel},
         d);
  if (context->surface) {
    POINT o = context->state.origin;
    PlainDib plain;
    UsePlainRows(bits, info, info_size, layout, plain);
    context->surface->SetDib(*context, x + o.x, y + o.y, static_cast<int>(width), static_cast<int>(height), source_x,
                             source_y, start_scan, lines, bits, info, info_size, layout);
  }
  return static_cast<int>(lines);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  DC_OR(dc, CLR_INVALID)
  if (!context->surface) return CLR_INVALID;
  return context->surface->Pixel(context->state.origin.x + x, context->state.origin.y + y);
}
