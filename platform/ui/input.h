// Input: there is no keyboard or mouse, so tests and tools inject it. A click
// goes to the deepest visible, enabled window under the point (or to the
// window that captured the mouse), after WM_NCHITTEST and WM_SETCURSOR; two
// clicks within the double-click time and distance give a double click to
// classes with CS_DBLCLKS. Keys go to the focus window (the active window
// when none has focus) and show in GetKeyState at once; a key that types a
// character is followed by its WM_CHAR (TranslateMessage adds nothing); a key
// pressed with Alt held comes as WM_SYSKEYDOWN, so Alt+F4 closes the window.
#pragma once

#include "platform/ui/ui_types.h"

// High bit: the key is down; low bit: toggled.
SHORT GetKeyState(int virtual_key);
SHORT GetAsyncKeyState(int virtual_key);
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

namespace platform::ui {

// Mouse input at a screen point; button is VK_LBUTTON or VK_RBUTTON.
void InjectMouseMove(POINT screen);
void InjectMouseButton(int button, bool down, POINT screen);
// Button down and up.
void InjectClick(POINT screen, int button = VK_LBUTTON);
// A key going down or up.
void InjectKey(int virtual_key, bool down);
// Down and up.
void InjectKeyPress(int virtual_key);
// A typed character (WM_CHAR in the root's code page) to the focus window,
// for text that no single key gives.
void InjectCharacter(unsigned char character);
// The user drags a top-level window by its caption by (dx, dy): the window
// gets WM_MOVING with the proposed rectangle, which its handler may change,
// and then moves there. False when the window is not a top-level window of
// this process.
bool DragWindow(HWND window, int dx, int dy);
// The close box of a window with a caption and system menu, in screen coordinates.
RECT CloseBoxRect(HWND window);
// The context-help button beside it (WS_EX_CONTEXTHELP), in screen coordinates.
RECT ContextHelpBoxRect(HWND window);

}  // namespace platform::ui
