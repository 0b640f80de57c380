// Pens, brushes, fonts, bitmaps and palettes behind checked handles.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/last_error.h"
#include "platform/ui/internal/gdi_objects.h"
#include "platform/ui/screen.h"

namespace platform::ui {
namespace {

// Keeps a process-wide table that turns handle values into shared pointers to drawing objects, and
// builds the Win32 creation, query and deletion calls on it. The creating calls check their
// arguments, fill an object and pass it to RegisterGdi, which assigns the handle; the queries look
// the handle up and go by kind() before casting. One mutex guards the table, but not the contents
// of an object once it has been found. Stock objects live in the same table, are built together on
// first use, and carry a flag that makes DeleteObject leave them alone.
struct GdiTable {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<GdiObject>> objects;
  std::uintptr_t next = 0x10000;
};

// The table is allocated once and not destroyed, so handles still resolve while static destructors
// run at process exit.
GdiTable& table() {
  static auto* t = new GdiTable();
  return *t;
}

// The flag is set before the object enters the table, so no thread can find a stock object that
// still looks deletable.
template <class T>
HGDIOBJ make_stock(std::shared_ptr<T> object) {
  object->stock = true;
  return RegisterGdi(std::move(object));
}

HGDIOBJ stock_brush(COLORREF colour, UINT style = BS_SOLID) {
  auto brush = std::make_shared<BrushObject>();
  brush->brush = LOGBRUSH{style, colour, 0};
  return make_stock(brush);
}

HGDIOBJ stock_pen(COLORREF colour, UINT style = PS_SOLID) {
  auto pen = std::make_shared<PenObject>();
  pen->pen = LOGPEN{style, POINT{0, 0}, colour};
  return make_stock(pen);
}

HGDIOBJ stock_font(LONG height, const char* face) {
  auto font = std::make_shared<FontObject>();
  font->font.lfHeight = height;
  font->font.lfWeight = FW_NORMAL;
  std::strncpy(font->font.lfFaceName, face, LF_FACESIZE - 1);
  return make_stock(font);
}

// Indexes the constructor does not fill stay null. The constructor registers through RegisterGdi,
// which takes the table lock, so code already holding that lock must not call stock().
struct StockObjects {
  HGDIOBJ objects[20] = {};
  HGDIOBJ system_brushes[25] = {};
  StockObjects() {
    objects[WHITE_BRUSH] = stock_brush(RGB(255, 255, 255));
    objects[LTGRAY_BRUSH] = stock_brush(RGB(192, 192, 192));
    objects[GRAY_BRUSH] = stock_brush(RGB(128, 128, 128));
    objects[DKGRAY_BRUSH] = stock_brush(RGB(64, 64, 64));
    objects[BLACK_BRUSH] = stock_brush(RGB(0, 0, 0));
    objects[NULL_BRUSH] = stock_brush(0, BS_NULL);
    objects[WHITE_PEN] = stock_pen(RGB(255, 255, 255));
    objects[BLACK_PEN] = stock_pen(RGB(0, 0, 0));
    objects[NULL_PEN] = stock_pen(0, PS_NULL);
    // A positive height asks for the cell height, a negative one for the character height, as
    // LOGFONT defines it.
    objects[SYSTEM_FONT] = stock_font(16, "System");
    objects[DEFAULT_GUI_FONT] = stock_font(-11, "MS Sans Serif");
    auto palette = std::make_shared<PaletteObject>();
    palette->entries.resize(20);
    for (std::size_t i = 0; i < 20; ++i) {
      // Red alternates between 0 and 128 in the first eight entries and is 255 in the rest. Green
      // rises and blue falls by 13 a step; the last index, 19, gives 247 and 8, so the casts to
      // BYTE lose nothing.
      BYTE level = static_cast<BYTE>(i < 8 ? (i & 1 ? 128 : 0) : 255);
      palette->entries[i] = PALETTEENTRY{level, static_cast<BYTE>(i * 13), static_cast<BYTE>(255 - i * 13), 0};
    }
    objects[DEFAULT_PALETTE] = make_stock(palette);
    // The colours are read once, here; a system colour changed later does not reach these brushes.
    for (int i = 0; i < 25; ++i) system_brushes[i] = stock_brush(GetSysColor(i));
  }
};

StockObjects& stock() {
  static auto* s = new StockObjects();
  return *s;
}

// Returns null for a side outside 1 to kMaxSurfaceSide and sets no error, so the callers choose
// the code: CreateBitmap reports an invalid parameter, CreateDIBSection a lack of memory. The
// limit is tested before the sides are multiplied.
std::shared_ptr<BitmapObject> new_bitmap(LONG width, LONG height, int bits_per_pixel, bool top_down) {
  if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return nullptr;
  auto bitmap = std::make_shared<BitmapObject>();
  auto& layout = bitmap->layout;
  layout.width = width;
  layout.height = height;
  layout.top_down = top_down;
  layout.bits_per_pixel = bits_per_pixel;
  // Rows are padded to a multiple of 4 bytes. Three pixels at 24 bits are 72 bits: (72 + 31) / 32
  // is 3, times 4 gives a stride of 12.
  layout.stride = ((static_cast<std::size_t>(width) * bits_per_pixel + 31) / 32) * 4;
  layout.image_size = layout.stride * static_cast<std::size_t>(height);
  bitmap->bits.assign(layout.image_size, 0);
  return bitmap;
}

}  // namespace

// Handles run 0x10000, 0x10004, 0x10008 and so on. A deleted value is not handed out again, so an
// old handle fails to resolve instead of naming a newer object.
HGDIOBJ RegisterGdi(std::shared_ptr<GdiObject> object) {
  auto& t = table();
  std::lock_guard guard(t.lock);
  std::uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HGDIOBJ>(value);
}

// The pointer is copied under the lock, so the object outlives the lookup even if another thread
// deletes its handle meanwhile. An unknown or null handle gives null.
std::shared_ptr<GdiObject> FindGdi(HGDIOBJ handle) {
  auto& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

// Drops just the table's reference; the object dies here if that was the last one. This happens
// with the lock held, so an object's destructor must not call back into the table.
bool UnregisterGdi(HGDIOBJ handle) {
  auto& t = table();
  std::lock_guard guard(t.lock);
  return t.objects.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0;
}

std::shared_ptr<BitmapObject> NewBitmap(LONG width, LONG height, int bits_per_pixel, bool top_down) {
  return new_bitmap(width, height, bits_per_pixel, top_down);
}

// Stock objects are left out, so the count does not jump when the first stock request builds them.
std::size_t LiveGdiObjectCount() {
  auto& t = table();
  std::lock_guard guard(t.lock);
  std::size_t count = 0;
  for (const auto& [handle, object] : t.objects) count += object->stock ? 0 : 1;
  return count;
}

}  // namespace platform::ui

using namespace platform::ui;

// A negative width is stored as 0 rather than refused; a style outside 0 to PS_INSIDEFRAME is an
// error.
HPEN CreatePen(int style, int width, COLORREF colour) {
  if (style < 0 || style > static_cast<int>(PS_INSIDEFRAME)) return static_cast<HPEN>(fail_null(ERROR_INVALID_PARAMETER));
  auto pen = std::make_shared<PenObject>();
  pen->pen = LOGPEN{static_cast<UINT>(style), POINT{std::max(width, 0), 0}, colour};
  return static_cast<HPEN>(RegisterGdi(pen));
}

// Relies on CreatePen for the style check: a value too large for int turns negative in the cast
// and is refused there. Of the width point, just x is used.
HPEN CreatePenIndirect(const LOGPEN* pen) {
  if (!pen) return static_cast<HPEN>(fail_null(ERROR_INVALID_PARAMETER));
  return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto brush = std::make_shared<BrushObject>();
  // The top byte of the colour is dropped, so 0x02FF8000 is stored as 0x00FF8000.
  brush->brush = LOGBRUSH{BS_SOLID, colour & 0x00FFFFFF, 0};
  return static_cast<HBRUSH>(RegisterGdi(brush));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL && brush->lbStyle != BS_HATCHED) ||
      (brush->lbStyle == BS_HATCHED && brush->lbHatch > static_cast<ULONG_PTR>(HS_DIAGCROSS)))
    return static_cast<HBRUSH>(fail_null(ERROR_INVALID_PARAMETER));
  auto object = std::make_shared<BrushObject>();
  object->brush = *brush;
  return static_cast<HBRUSH>(RegisterGdi(object));
}

// A negative hatch becomes a very large ULONG_PTR, so the upper bound in CreateBrushIndirect
// refuses it as well.
HBRUSH CreateHatchBrush(int hatch, COLORREF colour) {
  LOGBRUSH brush{BS_HATCHED, colour & 0x00FFFFFF, static_cast<ULONG_PTR>(hatch)};
  return CreateBrushIndirect(&brush);
}

// Hands out a shared stock brush: DeleteObject on it reports success and changes nothing. An index
// out of range gives null without setting an error.
HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= 25) return nullptr;
  return static_cast<HBRUSH>(stock().system_brushes[index]);
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (!font) return static_cast<HFONT>(fail_null(ERROR_INVALID_PARAMETER));
  auto object = std::make_shared<FontObject>();
  object->font = *font;
  // The caller's name may fill the array without a terminator; this forces one, cutting the name
  // to LF_FACESIZE - 1 characters.
  object->font.lfFaceName[LF_FACESIZE - 1] = '\0';
  return static_cast<HFONT>(RegisterGdi(object));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strike_out, DWORD char_set, DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCSTR face) {
  // The zeroed record matters: strncpy below adds no terminator to a name that is too long, so the
  // last byte must already be zero. A null face leaves the name empty.
  LOGFONTA font{};
  font.lfHeight = height;
  font.lfWidth = width;
  font.lfEscapement = escapement;
  font.lfOrientation = orientation;
  font.lfWeight = weight;
  font.lfItalic = static_cast<BYTE>(italic);
  font.lfUnderline = static_cast<BYTE>(underline);
  font.lfStrikeOut = static_cast<BYTE>(strike_out);
  font.lfCharSet = static_cast<BYTE>(char_set);
  font.lfOutPrecision = static_cast<BYTE>(out_precision);
  font.lfClipPrecision = static_cast<BYTE>(clip_precision);
  font.lfQuality = static_cast<BYTE>(quality);
  font.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  if (face) std::strncpy(font.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&font);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 24 && bits_per_pixel != 32))
    return static_cast<HBITMAP>(fail_null(ERROR_INVALID_PARAMETER));
  auto bitmap = new_bitmap(width, height, static_cast<int>(bits_per_pixel), true);
  if (!bitmap) return static_cast<HBITMAP>(fail_null(ERROR_INVALID_PARAMETER));
  if (bits) {
    // Rows of the caller's bits are WORD-aligned.
    std::size_t row = ((static_cast<std::size_t>(width) * bits_per_pixel + 15) / 16) * 2;
    // Stored rows are padded to 4 bytes, so each row is copied on its own. Ten pixels at 1 bit
    // take 2 bytes in the caller's buffer and 4 here; one copy of the whole block would misplace
    // the rows after the first.
    for (long y = 0; y < height; ++y)
      std::memcpy(bitmap->bits.data() + y * bitmap->layout.stride, static_cast<const BYTE*>(bits) + y * row,
                  std::min(row, bitmap->layout.stride));
  }
  // Monochrome pixels index this table: a clear bit is black, a set bit white.
  if (bits_per_pixel == 1) bitmap->colours = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  return static_cast<HBITMAP>(RegisterGdi(bitmap));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  auto context = FindGdiAs<DcObject>(dc);
  if (!context) return static_cast<HBITMAP>(fail_null(ERROR_INVALID_HANDLE));
  // A memory context without a bitmap of its own is monochrome.
  bool mono = context->memory && (!context->state.bitmap || context->state.bitmap->layout.bits_per_pixel == 1);
  return CreateBitmap(width, height, 1, mono ? 1 : 24, nullptr);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared before the checks, so a failed call leaves the caller with null instead of an old
  // pointer.
  if (bits) *bits = nullptr;
  if (section) return static_cast<HBITMAP>(fail_null(ERROR_NOT_SUPPORTED));
  std::size_t info_size = ClaimedInfoSize(info, usage);
  DibLayout layout;
  // A section's bits are written in place: they cannot be run-length encoded.
  if (!info_size || !CheckBitmapInfo(info, info_size, SIZE_MAX, usage, layout) || layout.run_length)
    return static_cast<HBITMAP>(fail_null(ERROR_INVALID_PARAMETER));
  auto bitmap = new_bitmap(layout.width, layout.height, layout.bits_per_pixel, layout.top_down);
  if (!bitmap) return static_cast<HBITMAP>(fail_null(ERROR_NOT_ENOUGH_MEMORY));
  bitmap->section = true;
  // new_bitmap sized the bits from its own stride, and the checked layout now replaces those
  // numbers. CheckBitmapInfo must therefore work out the same stride and image size; change both
  // calculations together.
  bitmap->layout = layout;
  if (layout.bits_per_pixel <= 8 && usage == DIB_RGB_COLORS) {
    // The colour table starts header_size bytes into info, right after the header.
    bitmap->colours.resize(layout.colours);
    std::memcpy(bitmap->colours.data(), reinterpret_cast<const BYTE*>(info) + layout.header_size,
                layout.colours * sizeof(RGBQUAD));
  } else if (layout.bits_per_pixel <= 8) {
    bitmap->colours.assign(layout.colours, RGBQUAD{0, 0, 0, 0});  // palette indices: black until realized
  }
  // The caller writes through this pointer, so the vector must not be resized while the bitmap
  // lives. It stays valid after DeleteObject for as long as a context holds the bitmap.
  if (bits) *bits = bitmap->bits.data();
  return static_cast<HBITMAP>(RegisterGdi(bitmap));
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  // Four bytes of version and entry count, then 4 bytes an entry: 16 entries make 68.
  std::size_t size = palette ? 4 + std::size_t{palette->palNumEntries} * sizeof(PALETTEENTRY) : 0;
  if (!CheckLogPalette(palette, size)) return static_cast<HPALETTE>(fail_null(ERROR_INVALID_PARAMETER));
  auto object = std::make_shared<PaletteObject>();
  object->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return static_cast<HPALETTE>(RegisterGdi(object));
}

// Without a buffer, returns the full entry count and ignores start and count. Otherwise copies
// what is there: with 20 entries, start 16 and count 10 give 4.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  auto object = FindGdiAs<PaletteObject>(palette);
  if (!object) return 0;
  if (!entries) return static_cast<UINT>(object->entries.size());
  if (start >= object->entries.size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(object->entries.size()) - start);
  std::copy_n(object->entries.begin() + start, n, entries);
  return n;
}

// Gives null, with no error set, both for an index outside 0 to 19 and for a slot the StockObjects
// constructor left empty.
HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index >= 20) return nullptr;
  return stock().objects[index];
}

// Device contexts share the handle table but are refused here. A stock object reports success and
// stays registered.
BOOL DeleteObject(HGDIOBJ object) {
  auto found = FindGdi(object);
  if (!found || found->kind() == GdiKind::kDc) return platform::Fail(ERROR_INVALID_HANDLE);
  if (found->stock) return TRUE;
  // Contexts that still hold the object keep it alive until they let it go.
  UnregisterGdi(object);
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ object) {
  auto found = FindGdi(object);
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (found->kind()) {
    case GdiKind::kPen: return OBJ_PEN;
    case GdiKind::kBrush: return OBJ_BRUSH;
    case GdiKind::kFont: return OBJ_FONT;
    case GdiKind::kBitmap: return OBJ_BITMAP;
    case GdiKind::kPalette: return OBJ_PAL;
    case GdiKind::kDc: return static_cast<DcObject&>(*found).memory ? OBJ_MEMDC : OBJ_DC;
  }
  return 0;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
  auto found = FindGdi(object);
  if (!found || size < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Without a buffer, size is ignored and the full record size comes back, so a caller can ask
  // first. With one, the copy is cut: size 4 for a pen copies 4 bytes and returns 4.
  auto give = [&](const void* record, int record_size) {
    if (!buffer) return record_size;
    int n = std::min(size, record_size);
    std::memcpy(buffer, record, static_cast<std::size_t>(n));
    return n;
  };
  switch (found->kind()) {
    case GdiKind::kPen: return give(&static_cast<PenObject&>(*found).pen, sizeof(LOGPEN));
    case GdiKind::kBrush: return give(&static_cast<BrushObject&>(*found).brush, sizeof(LOGBRUSH));
    case GdiKind::kFont: return give(&static_cast<FontObject&>(*found).font, sizeof(LOGFONTA));
    case GdiKind::kPalette: {
      // A palette reports its entry count as a WORD; the entries themselves come from
      // GetPaletteEntries.
      WORD count = static_cast<WORD>(static_cast<PaletteObject&>(*found).entries.size());
      return give(&count, sizeof count);
    }
    case GdiKind::kBitmap: {
      auto& bitmap = static_cast<BitmapObject&>(*found);
      // The bits pointer is given for DIB sections alone; other bitmaps report null.
      BITMAP record{0,
                    bitmap.layout.width,
                    bitmap.layout.height,
                    static_cast<LONG>(bitmap.layout.stride),
                    1,
                    static_cast<WORD>(bitmap.layout.bits_per_pixel),
                    bitmap.section ? bitmap.bits.data() : nullptr};
      return give(&record, sizeof record);
    }
    case GdiKind::kDc: break;
  }
  // Device contexts end up here, as they have no record to give.
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}
