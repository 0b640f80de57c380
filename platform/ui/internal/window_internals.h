// Internal to the window system: geometry and helpers shared by the window
// calls.
#pragma once

#include <cstdint>

#include "platform/ui/internal/ui_state.h"

namespace platform::ui {

// Non-client frame widths of a window of these styles (classic metrics); a
// menu bar's band adds to the top.
RECT NonClientInsets(DWORD style, DWORD ex_style, int menu_height = 0);
// The window's rectangle in screen coordinates; false when it is no window.
bool ScreenRect(std::uint32_t hwnd, RECT& rect);
// The client area's rectangle in screen coordinates.
bool ClientScreenRect(std::uint32_t hwnd, RECT& rect);
// The top-level window that holds hwnd (itself when top-level).
std::uint32_t TopLevelOf(std::uint32_t hwnd);
// The window's own thread, or an owner thread's record, when it lives in this process.
std::shared_ptr<WindowRecord> OwnedByCallingThread(HWND window, DWORD& error);

// Sends when the window is of this process; nothing (0) for another process.
LRESULT SendIfLocal(std::uint32_t hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Activation of a top-level window of this process.
void Activate(std::uint32_t hwnd, bool make_foreground);

// Drops a destroyed window from the painting and timer lists of its queue.
void ForgetWindowInQueues(std::uint32_t hwnd);
// Invalidates the whole client area (used when a window is shown).
void InvalidateWhole(std::uint32_t hwnd);

}  // namespace platform::ui
