// Bitmaps from a module's resources: an RT_BITMAP resource is a packed
// device-independent bitmap (an info header, its colour table, then the rows),
// checked against the resource's size before anything is made of it.
#pragma once

#include <cstddef>

#include "platform/resources.h"
#include "platform/ui/gdi.h"

constexpr UINT LR_CREATEDIBSECTION = 0x2000;

// A new bitmap of the resource's own size and depth (the caller deletes it);
// NULL with ERROR_RESOURCE_NAME_NOT_FOUND or ERROR_RESOURCE_TYPE_NOT_FOUND when
// it is missing, ERROR_INVALID_DATA when it does not fit its size or uses a
// layout we do not read (core headers, compressed rows).
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
inline HBITMAP LoadBitmap(HINSTANCE i, LPCSTR n) { return LoadBitmapA(i, n); }

namespace platform::ui {

// A bitmap made from a packed DIB of `size` bytes; a DIB section (whose bits
// GetObject shows) when `section`. NULL with ERROR_INVALID_DATA when header,
// colour table or rows do not fit.
HBITMAP CreateBitmapFromPackedDib(const void* data, std::size_t size, bool section);

// LoadImage's IMAGE_BITMAP: width and height 0 or the bitmap's own size
// (another size gives ERROR_NOT_SUPPORTED); LR_CREATEDIBSECTION makes a
// section. Each call makes a new bitmap, LR_SHARED or not.
HBITMAP LoadBitmapImage(HINSTANCE instance, LPCSTR name, int width, int height, UINT flags);

}  // namespace platform::ui
