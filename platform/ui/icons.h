// Icons and cursors: loaded from a module's resources in the standard layouts
// (an icon or cursor group: a directory of images of several sizes and depths;
// each image a bitmap header of double height, colour table, colour bits and
// a 1-bit AND mask; a cursor image starts with its hot spot), the best image
// for the asked size chosen and stretched to it; drawn through the device
// context; the current cursor. Stock icons and cursors (IDI_, IDC_) are small
// pictures of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/resources.h"
#include "platform/ui/ui_types.h"

#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)

#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDI_HAND MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEA(32515)
#define IDI_ASTERISK MAKEINTRESOURCEA(32516)
#define IDI_ERROR IDI_HAND
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_INFORMATION IDI_ASTERISK

#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_SIZEWE MAKEINTRESOURCEA(32644)
#define IDC_SIZENS MAKEINTRESOURCEA(32645)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_NO MAKEINTRESOURCEA(32648)

constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_MONOCHROME = 0x0001;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_SHARED = 0x8000;

constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;
constexpr UINT DI_DEFAULTSIZE = 0x0008;

constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

constexpr DWORD ERROR_INVALID_CURSOR_HANDLE = 1402;
constexpr DWORD ERROR_INVALID_ICON_HANDLE = 1414;

// At the system sizes (SM_CXICON, SM_CXCURSOR: 32 x 32). A NULL instance
// loads the stock pictures (IDI_, IDC_). Resources that do not fit their size
// give NULL with ERROR_INVALID_DATA; missing ones ERROR_RESOURCE_NAME_NOT_FOUND
// or ERROR_RESOURCE_TYPE_NOT_FOUND.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// IMAGE_ICON and IMAGE_CURSOR at width x height (0: the image's own size, or
// the system size with LR_DEFAULTSIZE); IMAGE_BITMAP as bitmaps.h says.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags);
// One image of an icon (RT_ICON) or cursor (RT_CURSOR, hot spot first) resource
// of `size` bytes; version must be 0x00030000.
HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL icon, DWORD version, int width, int height,
                               UINT flags);
HICON CopyIcon(HICON icon);
// Stock icons and cursors are never destroyed (TRUE, nothing happens).
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);

// The colour image is combined with the screen through the AND mask
// (SRCAND, then SRCINVERT), through the DC's own blits. width or height 0
// draws at the icon's size (DI_DEFAULTSIZE: the system size).
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker_free,
                UINT flags);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// The process's current cursor (NULL at start); answers the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

inline HICON LoadIcon(HINSTANCE i, LPCSTR n) { return LoadIconA(i, n); }
inline HCURSOR LoadCursor(HINSTANCE i, LPCSTR n) { return LoadCursorA(i, n); }
inline HANDLE LoadImage(HINSTANCE i, LPCSTR n, UINT t, int w, int h, UINT f) { return LoadImageA(i, n, t, w, h, f); }

namespace platform::ui {

// The pixels of an icon or cursor: rows top-down; colour as COLORREF; mask 1
// where the screen shows through (the AND mask), 0 where the colour covers it.
struct IconImage {
  int width = 0;
  int height = 0;
  bool is_icon = true;
  POINT hotspot{};
  std::vector<COLORREF> colour;
  std::vector<std::uint8_t> mask;
};
// False with ERROR_INVALID_ICON_HANDLE for a handle that names no icon.
bool GetIconImage(HICON icon, IconImage& image);
// An icon (or cursor) owning a copy of the image; NULL with
// ERROR_INVALID_PARAMETER when sizes and pixel counts disagree or a side is
// outside 1..256.
HICON CreateIconFromImage(const IconImage& image);

// One entry of an icon or cursor group directory.
struct IconDirectoryEntry {
  int width = 0;
  int height = 0;
  int bit_count = 0;
  std::uint32_t bytes = 0;
  WORD image_id = 0;
};
// Reads a group directory (RT_GROUP_ICON when icon, RT_GROUP_CURSOR otherwise);
// false with ERROR_INVALID_DATA when it does not fit its size or is empty.
bool ReadIconDirectory(const void* data, std::size_t size, bool icon, std::vector<IconDirectoryEntry>& entries);
// The entry that best fits width x height: the nearest size, then the deepest
// colour; -1 for an empty list.
int BestIconEntry(const std::vector<IconDirectoryEntry>& entries, int width, int height);
// Reads one image (after a cursor's hot spot) into pixels of its own size;
// false with ERROR_INVALID_DATA when header, colour table, bits or mask do
// not fit or the depth is not 1, 4, 8, 24 or 32.
bool ReadIconImage(const void* data, std::size_t size, bool icon, IconImage& image);

// Destroys the shared icons and cursors (LoadIcon, LoadCursor, LR_SHARED)
// loaded from a module that is being unloaded.
void ForgetModuleIcons(HMODULE module);

}  // namespace platform::ui
