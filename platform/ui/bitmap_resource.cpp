// Bitmap resources: packed DIBs read into bitmap objects.
#include <cstring>

#include "platform/last_error.h"
#include "platform/ui/bitmaps.h"
#include "platform/ui/dib_run_length.h"
#include "platform/ui/internal/gdi_objects.h"

namespace platform::ui {

// Validation comes first and copying second: ClaimedInfoSize and CheckBitmapInfo settle the layout
// before a bitmap object is made. The object then gets its own copies of the colours and rows, so
// the caller's data is not needed after the return.
HBITMAP CreateBitmapFromPackedDib(const void* data, std::size_t size, bool section) {
  auto refuse = [] {
    SetLastError(ERROR_INVALID_DATA);
    return static_cast<HBITMAP>(nullptr);
  };
  // The header is read only once it is known to lie inside the resource.
  if (!data || size < sizeof(BITMAPINFOHEADER)) return refuse();
  const auto* info = static_cast<const BITMAPINFO*>(data);
  std::size_t info_size = ClaimedInfoSize(info, DIB_RGB_COLORS);
  DibLayout layout;
  // The size test must stand before the subtraction because both values are unsigned: a claim of
  // 1064 bytes in a 1000-byte resource would otherwise wrap to a huge room for rows.
  if (info_size == 0 || info_size > size ||
      !CheckBitmapInfo(info, info_size, size - info_size, DIB_RGB_COLORS, layout))
    return refuse();
  auto bitmap = std::make_shared<BitmapObject>();
  bitmap->layout = layout;
  bitmap->section = section;
  if (layout.bits_per_pixel <= 8) {
    bitmap->colours.resize(layout.colours);
    // The colour table follows the header directly, four bytes an entry, so 16 colours copy 64
    // bytes.
    std::memcpy(bitmap->colours.data(), static_cast<const BYTE*>(data) + layout.header_size,
                layout.colours * sizeof(RGBQUAD));
  }
  const BYTE* rows = static_cast<const BYTE*>(data) + info_size;
  if (layout.run_length) {
    DecodeRunLength(rows, layout, bitmap->bits);
    // The stored bits are now plain rows, so the layout must stop calling them run-length data and
    // must carry the decoded size, not the packed one.
    bitmap->layout.run_length = 0;
    bitmap->layout.image_size = bitmap->bits.size();
  } else {
    bitmap->bits.assign(rows, rows + layout.image_size);
  }
  return static_cast<HBITMAP>(RegisterGdi(bitmap));
}

HBITMAP LoadBitmapImage(HINSTANCE instance, LPCSTR name, int width, int height, UINT flags) {
  HRSRC found = FindResourceA(instance, name, RT_BITMAP);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(instance, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return nullptr;
  HBITMAP bitmap = CreateBitmapFromPackedDib(data, SizeofResource(instance, found), (flags & LR_CREATEDIBSECTION) != 0);
  if (!bitmap || (width == 0 && height == 0)) return bitmap;
  BITMAP own{};
  GetObjectA(bitmap, sizeof own, &own);
  // A zero leaves that side free: a 32 by 16 bitmap passes for (32, 0) but not for (32, 32).
  if ((width == 0 || width == own.bmWidth) && (height == 0 || height == own.bmHeight)) return bitmap;
  // The caller never sees this bitmap, so it is deleted here; the error is set afterwards so that
  // the deletion cannot overwrite it.
  DeleteObject(bitmap);
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

}  // namespace platform::ui

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) { return platform::ui::LoadBitmapImage(instance, name, 0, 0, 0); }
