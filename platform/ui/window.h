// Windows: classes, creation and destruction, lookup across the processes of
// the machine root, text and data, rectangles, showing and placing, focus,
// activation and the foreground window. There is no display: a window is
// state that tests and tools read. Handles are 32-bit values valid in every
// process of the root (see internal/window_directory.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

ATOM RegisterClassA(const WNDCLASSA* window_class);
ATOM RegisterClassExA(const WNDCLASSEXA* window_class);
BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE instance);
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR class_name, WNDCLASSA* window_class);
int GetClassNameA(HWND window, LPSTR buffer, int size);

// menu is the child id for WS_CHILD windows. Sends WM_NCCREATE, WM_CREATE
// (-1 or FALSE from WM_NCCREATE undoes it), WM_SIZE and WM_MOVE, then shows a
// WS_VISIBLE window.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
inline HWND CreateWindowA(LPCSTR c, LPCSTR t, DWORD s, int x, int y, int w, int h, HWND p, HMENU m, HINSTANCE i,
                          LPVOID a) {
  return CreateWindowExA(0, c, t, s, x, y, w, h, p, m, i, a);
}
// Only the owner thread destroys a window (ERROR_ACCESS_DENIED otherwise).
// Owned windows go first; WM_DESTROY reaches a parent before its children,
// WM_NCDESTROY comes after theirs.
BOOL DestroyWindow(HWND window);

HWND FindWindowA(LPCSTR class_name, LPCSTR title);
HWND FindWindowExA(HWND parent, HWND after, LPCSTR class_name, LPCSTR title);
BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC callback, LPARAM lparam);
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lparam);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lparam);
BOOL IsWindow(HWND window);
BOOL IsChild(HWND parent, HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsWindowEnabled(HWND window);
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);
HWND GetParent(HWND window);
// Moves a window of this process under another parent (NULL: a top-level
// window again), keeping its coordinates relative to the parent's client
// area; the previous parent (the desktop for a top-level window), or NULL
// with the last error for a handle that names no window, a window of
// another process, or a parent inside the window itself.
HWND SetParent(HWND window, HWND new_parent);
HWND GetDesktopWindow();
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD process_id);

int GetWindowTextA(HWND window, LPSTR buffer, int size);
int GetWindowTextLengthA(HWND window);
BOOL SetWindowTextA(HWND window, LPCSTR text);
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);

BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL ScreenToClient(HWND window, LPPOINT point);
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD ex_style);
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);

BOOL ShowWindow(HWND window, int command);
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
BOOL BringWindowToTop(HWND window);

BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
HWND SetFocus(HWND window);
HWND GetFocus();
// Non-zero when the window was disabled before.
BOOL EnableWindow(HWND window, BOOL enable);

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam);

inline ATOM RegisterClass(const WNDCLASSA* c) { return RegisterClassA(c); }
inline ATOM RegisterClassEx(const WNDCLASSEXA* c) { return RegisterClassExA(c); }
inline HWND CreateWindowEx(DWORD e, LPCSTR c, LPCSTR t, DWORD s, int x, int y, int w, int h, HWND p, HMENU m,
                           HINSTANCE i, LPVOID a) {
  return CreateWindowExA(e, c, t, s, x, y, w, h, p, m, i, a);
}
inline HWND FindWindow(LPCSTR c, LPCSTR t) { return FindWindowA(c, t); }
inline int GetWindowText(HWND w, LPSTR b, int n) { return GetWindowTextA(w, b, n); }
inline BOOL SetWindowText(HWND w, LPCSTR t) { return SetWindowTextA(w, t); }
inline LONG GetWindowLong(HWND w, int i) { return GetWindowLongA(w, i); }
inline LONG SetWindowLong(HWND w, int i, LONG v) { return SetWindowLongA(w, i, v); }
inline LONG_PTR GetWindowLongPtr(HWND w, int i) { return GetWindowLongPtrA(w, i); }
inline LONG_PTR SetWindowLongPtr(HWND w, int i, LONG_PTR v) { return SetWindowLongPtrA(w, i, v); }
inline LRESULT DefWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

namespace platform::ui {

// One window as every process of the machine root sees it.
struct WindowSummary {
  HWND window;
  DWORD process_id;
  DWORD thread_id;
  HWND parent;  // NULL for a top-level window
  DWORD style;
  std::int64_t id;
  std::string class_name;
  std::string title;
};
// Every window of the machine root, in the order they were made.
std::vector<WindowSummary> ListWindows();

// Destroys every window of this process whose class belongs to the module,
// then unregisters the module's classes (before a library's detach).
void ForgetModule(HINSTANCE module);
}  // namespace platform::ui
