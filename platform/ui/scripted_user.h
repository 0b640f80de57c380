// The scripted user in process: input as a person would give it, through the
// queue, so PreTranslateMessage and IsDialogMessage see it. Each call fails
// (false) rather than guess when its target is missing.
#pragma once

#include <string_view>
#include <vector>

#include "platform/ui/ui_types.h"

namespace platform::ui {

// Clicks (or double-clicks) the centre of the dialog's control `id`.
bool ClickControl(HWND dialog, int id, bool double_click = false);
// Presses the last key with the ones before it held (VK_CONTROL, VK_SHIFT, VK_MENU, ...).
bool PressKeys(const std::vector<int>& keys);
// Types text in the root's code page into the focus window.
void TypeText(std::string_view text);
// Drags with the left button from one point of the window's client area to
// another as a person does: the pointer moves to `from`, the button goes
// down, the pointer moves to `to` in a few steps and the button comes up
// there. Each step is handled before the next is given, so a window that
// captures the mouse on the press gets the rest, even outside it.
bool DragMouse(HWND window, POINT from, POINT to);

// Requests another process's window answers for uictl; numbers only.
//   WM_INKHOST_CLICK  wparam control id, lparam 1 for a double click
//   WM_INKHOST_KEY    wparam virtual key, lparam modifiers (1 Shift, 2 Ctrl, 4 Alt)
//   WM_INKHOST_CHOOSE wparam command: answers a popup menu of the window, else
//                     posts WM_COMMAND as a menu choice
//   WM_INKHOST_ANSWER wparam result for the dialog or box the window is
//   WM_INKHOST_STATE  the control's state for a dump: kStateFocus, kStateChecked,
//                     kStateIndeterminate, kStateDefault
//   WM_INKHOST_DRAG   wparam the start, lparam the end (client x, y as signed
//                     16-bit halves, x low)
//   WM_INKHOST_HOLD   wparam virtual key, lparam 1 to press it and keep it
//                     down, 0 to let it go: a key held while the process
//                     gets other input (a click on its tray icon, ...)
// Answered 1 when done, 0 when the target is missing.
constexpr UINT WM_INKHOST_CLICK = 0x03F1;
constexpr UINT WM_INKHOST_KEY = 0x03F2;
constexpr UINT WM_INKHOST_CHOOSE = 0x03F3;
constexpr UINT WM_INKHOST_ANSWER = 0x03F4;
constexpr UINT WM_INKHOST_STATE = 0x03F5;
constexpr UINT WM_INKHOST_DRAG = 0x03F6;
constexpr UINT WM_INKHOST_HOLD = 0x03F7;
constexpr LRESULT kStateFocus = 1;
constexpr LRESULT kStateChecked = 2;
constexpr LRESULT kStateIndeterminate = 4;
constexpr LRESULT kStateDefault = 8;
constexpr LPARAM kModifierShift = 1;
constexpr LPARAM kModifierControl = 2;
constexpr LPARAM kModifierAlt = 4;
LRESULT AnswerUserRequest(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace platform::ui
