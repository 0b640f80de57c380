// Painting plumbing: update regions (kept as their bounding rectangle, in
// client coordinates), WM_PAINT for visible windows that have one, and the
// device contexts of BeginPaint and GetDC from the installed factory
// (dc_factory.h).
#pragma once

#include "platform/ui/ui_types.h"

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
// TRUE when the window has a non-empty update region.
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
// Sends WM_PAINT at once when the window has an update region.
BOOL UpdateWindow(HWND window);
// Validates the update region; sends WM_ERASEBKGND first when it was asked.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
