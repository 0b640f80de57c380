// Pictures of windows: the class background that erasing paints, and a
// window tree repainted into a raster surface on its owner thread.
#pragma once

#include <filesystem>

#include "platform/ui/raster_dc.h"

namespace platform::ui {

// Fills the window's client area with its class background brush (a brush
// handle, or a system colour index plus one); TRUE when there was one.
BOOL EraseWithClassBackground(HWND window, HDC dc);

// Repaints the visible window tree of `top_level` (erase and WM_PAINT, parents
// before children) through the raster back end and copies the picture. Runs
// on the window's own thread: another thread gets ERROR_WINDOW_OF_OTHER_THREAD.
// While it runs, device contexts of the whole process come from its raster
// factory.
bool ShootWindowTree(HWND top_level, RasterPicture& picture);

// Draws an open pop-up menu as the window system shows it (items, the
// default one in bold, separators, grayed items, submenu arrows) through the
// raster back end and copies the picture.
bool ShootPopupMenu(HMENU menu, RasterPicture& picture);

// Draws the window's frame and caption (a top-level window) and its window
// scroll bars into its window device context, as the window system does.
void PaintNonClientArea(HWND window);

// A request from another process (uictl shot) that the window's thread
// repaint its top-level window (its pop-up menu while one is open) and write
// the picture to ShotPath(wparam,
// window); answered 1 when written, 0 otherwise. Carries numbers only.
constexpr UINT WM_INKHOST_SHOT = 0x03F0;
// <state folder>/shots/<requester>-<window>.png
std::filesystem::path ShotPath(DWORD requester, HWND window);
LRESULT AnswerShotRequest(HWND window, WPARAM requester);

}  // namespace platform::ui
