/*
 * Turns scripted clicks, keys, text and drags into injected input, and carries out the same
 * actions when they are requested by a window message. AnswerUserRequest unpacks the numbers of a
 * request and passes them to the matching function, or answers a running modal event directly.
 * DragMouse also handles mouse messages between its steps, and it takes them from the calling
 * thread's queue, so it belongs on the thread that owns the window.
 */
#include "platform/ui/scripted_user.h"

#include <strings.h>

#include "platform/ui/dialogs.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/responder.h"
#include "platform/ui/user.h"

namespace platform::ui {

bool ClickControl(HWND dialog, int id, bool double_click) {
  HWND control = GetDlgItem(dialog, id);
  if (!control || !IsWindowVisible(control)) return false;
  RECT rect;
  GetWindowRect(control, &rect);
  // The click is given by screen position: edges at 100 and 151 give 125.
  POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  InjectClick(centre);
  if (double_click) InjectClick(centre);
  return true;
}

bool PressKeys(const std::vector<int>& keys) {
  if (keys.empty()) return false;
  // All but the last key go down in order, and are let go in reverse after the last one: Ctrl,
  // Shift, S gives Ctrl down, Shift down, S pressed, Shift up, Ctrl up.
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) InjectKey(keys[i], true);
  InjectKeyPress(keys.back());
  // The index is unsigned, so it is tested before it is lowered; with a single key the loop does
  // not run.
  for (std::size_t i = keys.size() - 1; i-- > 0;) InjectKey(keys[i], false);
  return true;
}

void TypeText(std::string_view text) {
  // Without the cast a byte above 0x7F could turn negative where char is signed: 0xE9 must arrive
  // as 233, not -23.
  for (char c : text) InjectCharacter(static_cast<unsigned char>(c));
}

namespace {

// Handles the mouse input given so far, as the thread's loop would before
// the person's next movement: the press may have captured the mouse.
void HandleGivenMouseInput() {
  MSG message;
  while (PeekMessageA(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    // The quit comes whatever the filter: it stays for the thread's own loop.
    if (message.message == WM_QUIT) {
      // PM_REMOVE has already taken the quit, so it is posted again with its exit code. Returning
      // matters too: another turn of the loop would fetch that same quit again.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace

bool DragMouse(HWND window, POINT from, POINT to) {
  if (!IsWindowVisible(window)) return false;
  // Both points are converted once, before any input, so the path stays fixed on the screen even
  // if the window moves during the drag.
  ClientToScreen(window, &from);
  ClientToScreen(window, &to);
  constexpr int kSteps = 4;
  InjectMouseMove(from);
  InjectMouseButton(VK_LBUTTON, true, from);
  HandleGivenMouseInput();
  for (int step = 1; step <= kSteps; ++step) {
    // Multiplying before dividing makes the last step land exactly on the end point: from 10 to 13
    // the steps are 10, 11, 12, 13.
    InjectMouseMove(POINT{from.x + (to.x - from.x) * step / kSteps, from.y + (to.y - from.y) * step / kSteps});
    HandleGivenMouseInput();
  }
  InjectMouseButton(VK_LBUTTON, false, to);
  HandleGivenMouseInput();
  return true;
}

LRESULT AnswerUserRequest(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INKHOST_CLICK:
      return ClickControl(window, static_cast<int>(wparam), lparam == 1) ? 1 : 0;
    case WM_INKHOST_KEY: {
      std::vector<int> keys;
      // Modifiers go in first because PressKeys holds everything before the last entry.
      if (lparam & kModifierShift) keys.push_back(VK_SHIFT);
      if (lparam & kModifierControl) keys.push_back(VK_CONTROL);
      if (lparam & kModifierAlt) keys.push_back(VK_MENU);
      keys.push_back(static_cast<int>(wparam & 0xFF));
      // Keys go to the focus window: make this window's top level the active one first.
      SetForegroundWindow(window);
      return PressKeys(keys) ? 1 : 0;
    }
    case WM_INKHOST_CHOOSE:
      if (ModalEvent* event = RunningModalEvent(window); event && event->kind == ModalKind::popup_menu)
        return event->Answer(static_cast<INT_PTR>(wparam)) ? 1 : 0;
      // With no popup menu running, the command is posted with a zero high word and a zero lparam,
      // the form of a menu choice; 1 then means posted, not yet handled.
      return PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(LOWORD(wparam)), 0) ? 1 : 0;
    case WM_INKHOST_ANSWER:
      // A running modal event takes the answer first; EndDialog serves a dialog without one.
      if (ModalEvent* event = RunningModalEvent(window)) return event->Answer(static_cast<INT_PTR>(wparam)) ? 1 : 0;
      return EndDialog(window, static_cast<INT_PTR>(wparam)) ? 1 : 0;
    case WM_INKHOST_DRAG: {
      const auto point = [](WPARAM value) {
        const auto bits = static_cast<DWORD>(value);
        // The SHORT casts keep the sign, so points left of or above the client area work:
        // 0x000AFFFB is x -5, y 10.
        return POINT{static_cast<SHORT>(LOWORD(bits)), static_cast<SHORT>(HIWORD(bits))};
      };
      return DragMouse(window, point(wparam), point(static_cast<WPARAM>(lparam))) ? 1 : 0;
    }
    case WM_INKHOST_HOLD:
      InjectKey(static_cast<int>(wparam & 0xFF), lparam != 0);
      return 1;
    case WM_INKHOST_STATE: {
      LRESULT state = GetFocus() == window ? kStateFocus : 0;
      char class_name[16];
      // Window class names ignore case. The check states are asked of buttons only, as the BM_
      // messages have meaning just for that class.
      if (GetClassNameA(window, class_name, sizeof class_name) && strcasecmp(class_name, "Button") == 0) {
        LRESULT check = SendMessageA(window, BM_GETCHECK, 0, 0);
        if (check == static_cast<LRESULT>(BST_CHECKED)) state |= kStateChecked;
        if (check == static_cast<LRESULT>(BST_INDETERMINATE)) state |= kStateIndeterminate;
        if (SendMessageA(window, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) state |= kStateDefault;
      }
      return state;
    }
    default:
      return 0;
  }
}

}  // namespace platform::ui
