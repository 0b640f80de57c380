// Internal to the drawing layer: the objects behind GDI handles, the device
// context state, and the process's table that checks every handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/ui/dib_checks.h"
#include "platform/ui/gdi.h"

namespace platform::ui {

enum class GdiKind { kPen, kBrush, kFont, kBitmap, kPalette, kDc };

struct GdiObject {
  virtual ~GdiObject() = default;
  virtual GdiKind kind() const = 0;
  bool stock = false;
};

struct PenObject final : GdiObject {
  GdiKind kind() const override { return GdiKind::kPen; }
  LOGPEN pen{};
};
struct BrushObject final : GdiObject {
  GdiKind kind() const override { return GdiKind::kBrush; }
  LOGBRUSH brush{};
};
struct FontObject final : GdiObject {
  GdiKind kind() const override { return GdiKind::kFont; }
  LOGFONTA font{};
};
struct BitmapObject final : GdiObject {
  GdiKind kind() const override { return GdiKind::kBitmap; }
  DibLayout layout;        // width, height, depth, stride; top_down for sections
  bool section = false;    // a DIB section, whose bits the caller sees
  std::vector<RGBQUAD> colours;
  std::vector<BYTE> bits;  // rows as the layout says
};
struct PaletteObject final : GdiObject {
  GdiKind kind() const override { return GdiKind::kPalette; }
  std::vector<PALETTEENTRY> entries;
};

// Selected objects and modes; SaveDC pushes a copy.
struct DcState {
  std::shared_ptr<PenObject> pen;
  std::shared_ptr<BrushObject> brush;
  std::shared_ptr<FontObject> font;
  std::shared_ptr<BitmapObject> bitmap;  // memory device contexts only
  std::shared_ptr<PaletteObject> palette;
  HGDIOBJ pen_handle = nullptr, brush_handle = nullptr, font_handle = nullptr, bitmap_handle = nullptr,
          palette_handle = nullptr;
  COLORREF text_colour = RGB(0, 0, 0);
  COLORREF background = RGB(255, 255, 255);
  int background_mode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretch_mode = BLACKONWHITE;
  POINT origin{};   // viewport origin: logical (0, 0) in device pixels
  POINT current{};  // MoveToEx position, logical
  RECT clip{};      // device pixels; the visible area intersected with any clip asked
};

class RasterSurface;

struct DcObject final : GdiObject {
  GdiKind kind() const override { return GdiKind::kDc; }
  bool memory = false;
  HWND window = nullptr;
  RECT area{};  // screen rectangle of a window context
  RECT visible{};  // device pixels that may change
  int depth = 24;
  DcState state;
  std::vector<DcState> saved;
  HGDIOBJ own_bitmap = nullptr;  // a memory context's first, 1 x 1 monochrome bitmap
  std::shared_ptr<RasterSurface> surface;  // raster back end, when bound
};

// Sets the last error and gives the null handle a failed GDI call returns.
inline HGDIOBJ fail_null(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// The handle table: every object gets a value never handed out before.
HGDIOBJ RegisterGdi(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> FindGdi(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> FindGdiAs(HGDIOBJ handle) {
  return std::dynamic_pointer_cast<T>(FindGdi(handle));
}
bool UnregisterGdi(HGDIOBJ handle);
// A zeroed bitmap; nullptr when a side is empty or over the largest.
std::shared_ptr<BitmapObject> NewBitmap(LONG width, LONG height, int bits_per_pixel, bool top_down);
// Is the byte a lead byte of a double-byte character in the root's code page?
bool IsLeadByte(unsigned char byte);

// Deterministic font metrics: cell height and fixed advance.
struct FontCell {
  int height;
  int advance;  // a bold glyph's includes its overstrike
  int ascent;
  int internal_leading;
  int overstrike;  // pixels a bold glyph is struck again further along the line (the overhang), else 0
};
FontCell CellOf(const LOGFONTA& font);
// Bytes of text in the root's code page counted in character cells (a
// double-byte character takes two).
int CellCount(const char* text, int count);

// Opens a window device context for the factory (recording unless the
// process's raster back end is on).
HDC OpenWindowDc(HWND window, const RECT& area, const RECT& clip);
bool CloseWindowDc(HDC dc);

}  // namespace platform::ui

namespace platform::ui {

RECT Intersect(const RECT& a, const RECT& b);
bool IsEmpty(const RECT& r);
// A logical rectangle in device pixels, ordered.
RECT ToDevice(const DcObject& dc, const RECT& logical);
// Logs a call of the recording back end with the context's state now;
// `call` is a string literal (it is kept by its address).
void Record(HDC handle, const DcObject& dc, const char* call, std::initializer_list<long long> args,
            const RECT& touched, std::string text = {});

}  // namespace platform::ui
