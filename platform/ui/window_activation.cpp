// Focus, activation, the foreground window and enabling.
#include "platform/last_error.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/internal/window_internals.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace platform::ui {

// Keeps the process's active window and focus window in the shared state, and the foreground
// window in the directory. Activate first resolves any window to its top-level one, swaps it in
// under the lock, then sends the messages after the lock is released. UINT32_MAX marks a window
// that was already active: it can still become foreground, but gets no messages. Otherwise the old
// window hears of its loss before the new one hears of its gain. SetFocus activates the top-level
// window first when it is not active, and EnableWindow drops a focus that its disabling would
// strand.
void Activate(std::uint32_t hwnd, bool make_foreground) {
  hwnd = TopLevelOf(hwnd);
  std::uint32_t previous;
  {
    std::lock_guard guard(State().lock);
    previous = State().active;
    if (previous == hwnd) previous = UINT32_MAX;
    else State().active = hwnd;
  }
  if (make_foreground && hwnd) WindowDirectory::Current().SetForeground(hwnd);
  if (previous == UINT32_MAX) return;
  if (previous) {
    SendIfLocal(previous, WM_NCACTIVATE, FALSE, 0);
    SendIfLocal(previous, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(hwnd));
  }
  if (hwnd) {
    SendIfLocal(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendIfLocal(hwnd, WM_ACTIVATE, WA_ACTIVE, static_cast<LPARAM>(previous));
  }
}

}  // namespace platform::ui

using namespace platform::ui;

BOOL SetForegroundWindow(HWND window) {
  std::uint32_t hwnd = TopLevelOf(HandleValue(window));
  if (!IsWindow(WindowHandle(hwnd))) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  // Activation state and messages belong to the owning process, so a window of another process
  // only changes the directory's foreground entry.
  if (LocalWindow(hwnd))
    Activate(hwnd, true);
  else
    WindowDirectory::Current().SetForeground(hwnd);
  return TRUE;
}

HWND GetForegroundWindow() { return WindowHandle(WindowDirectory::Current().Foreground()); }

HWND SetActiveWindow(HWND window) {
  std::uint32_t hwnd = HandleValue(window);
  if (hwnd && !LocalWindow(hwnd)) {
    platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::uint32_t previous;
  {
    std::lock_guard guard(State().lock);
    previous = State().active;
  }
  Activate(hwnd, false);
  return WindowHandle(previous);
}

HWND GetActiveWindow() {
  std::lock_guard guard(State().lock);
  return WindowHandle(State().active);
}

HWND SetFocus(HWND window) {
  std::uint32_t hwnd = HandleValue(window);
  if (hwnd && !LocalWindow(hwnd)) {
    platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::uint32_t previous;
  {
    std::lock_guard guard(State().lock);
    previous = State().focus;
    if (previous == hwnd) return WindowHandle(previous);
    // Stored before any message goes out, so handlers that call GetFocus already see the new
    // window.
    State().focus = hwnd;
  }
  if (hwnd) {
    std::uint32_t top = TopLevelOf(hwnd);
    bool inactive;
    {
      std::lock_guard guard(State().lock);
      inactive = State().active != top;
    }
    if (inactive) Activate(top, true);
  }
  if (previous) SendIfLocal(previous, WM_KILLFOCUS, static_cast<WPARAM>(hwnd), 0);
  if (hwnd) SendIfLocal(hwnd, WM_SETFOCUS, static_cast<WPARAM>(previous), 0);
  return WindowHandle(previous);
}

HWND GetFocus() {
  std::lock_guard guard(State().lock);
  return WindowHandle(State().focus);
}

BOOL EnableWindow(HWND window, BOOL enable) {
  std::uint32_t hwnd = HandleValue(window);
  bool was_disabled = false;
  bool changed = false;
  if (!WindowDirectory::Current().Update(hwnd, [&](WindowEntry& e) {
        was_disabled = (e.style & WS_DISABLED) != 0;
        // Disabled before (true) and enable TRUE (true) compare equal, a change; disabled before
        // and enable FALSE differ, so no message follows.
        changed = was_disabled == (enable != FALSE);
        if (enable)
          e.style &= ~WS_DISABLED;
        else
          e.style |= WS_DISABLED;
      }))
    return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  if (changed) {
    if (!enable) {
      HWND focus = GetFocus();
      // The focus may sit on the window itself or anywhere below it; either way it is cleared
      // before WM_ENABLE is sent.
      if (focus && (HandleValue(focus) == hwnd || IsChild(window, focus))) SetFocus(nullptr);
    }
    SendIfLocal(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  return was_disabled ? TRUE : FALSE;
}
