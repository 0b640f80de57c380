// Rectangles, coordinates, showing and placing windows.
#include <algorithm>
#include <cstring>

#include "platform/last_error.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/internal/window_internals.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

constexpr int kMinimizedWidth = 160;
constexpr int kMinimizedHeight = 24;
// Minimized windows are parked at this x and y, far outside the screen.
constexpr int kIconicPosition = -32000;

int width_of(const RECT& r) { return r.right - r.left; }
int height_of(const RECT& r) { return r.bottom - r.top; }

}  // namespace

// Returns four thicknesses in a RECT, not a rectangle. The first frame style that matches wins,
// from thick to thin. With a frame of 4, a caption of 19, a menu of 20 and a client edge of 2, the
// left inset is 6 and the top 45.
RECT NonClientInsets(DWORD style, DWORD ex_style, int menu_height) {
  int frame = 0;
  if (style & WS_THICKFRAME)
    frame = GetSystemMetrics(SM_CXFRAME);
  else if ((style & WS_DLGFRAME) || (ex_style & WS_EX_DLGMODALFRAME))
    frame = GetSystemMetrics(SM_CXDLGFRAME);
  else if (style & WS_BORDER)
    frame = GetSystemMetrics(SM_CXBORDER);
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a window with
  // a border alone has no caption.
  int caption = (style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
  int edge = (ex_style & WS_EX_CLIENTEDGE) ? GetSystemMetrics(SM_CXEDGE) : 0;
  // Window scroll bars take their width from the client area.
  int vertical_bar = (style & WS_VSCROLL) ? GetSystemMetrics(SM_CXVSCROLL) : 0;
  int horizontal_bar = (style & WS_HSCROLL) ? GetSystemMetrics(SM_CYHSCROLL) : 0;
  return RECT{frame + edge, frame + caption + menu_height + edge, frame + edge + vertical_bar,
              frame + edge + horizontal_bar};
}

namespace {

// A window's rectangle in screen coordinates, from its entry.
bool screen_rect_of(const WindowEntry& entry, RECT& rect) {
  // A child's rectangle is stored relative to its parent's client area. ClientScreenRect comes
  // back here for the parent, and so on up to the top-level window. A child at 10,20 in a client
  // area that starts at 104,145 lies at 114,165.
  rect = entry.rect;
  if (entry.parent) {
    RECT parent_client;
    if (!ClientScreenRect(entry.parent, parent_client)) return false;
    rect.left += parent_client.left;
    rect.right += parent_client.left;
    rect.top += parent_client.top;
    rect.bottom += parent_client.top;
  }
  return true;
}

// The client area within a window rectangle (in the same coordinates).
RECT client_within(DWORD style, DWORD ex_style, int menu_height, RECT rect) {
  RECT insets = NonClientInsets(style, ex_style, menu_height);
  rect.left += insets.left;
  rect.top += insets.top;
  // A window smaller than its frame gets an empty client area, not an inverted one: 10 wide with
  // insets of 6 on both sides, left is 6 and right would be 4, so it is set to 6.
  rect.right = std::max(rect.left, rect.right - insets.right);
  rect.bottom = std::max(rect.top, rect.bottom - insets.bottom);
  return rect;
}

RECT client_within(const WindowEntry& entry, RECT rect) {
  return client_within(entry.style, entry.ex_style, entry.menu_height, rect);
}

}  // namespace

bool ScreenRect(std::uint32_t hwnd, RECT& rect) {
  WindowEntry entry;
  return WindowDirectory::Current().Read(hwnd, entry) && screen_rect_of(entry, rect);
}

// Use rect only after true: when an ancestor is gone, it has already been overwritten with
// coordinates relative to the parent.
bool ClientScreenRect(std::uint32_t hwnd, RECT& rect) {
  WindowEntry entry;
  if (!WindowDirectory::Current().Read(hwnd, entry) || !screen_rect_of(entry, rect)) return false;
  rect = client_within(entry, rect);
  return true;
}

}  // namespace platform::ui

using namespace platform::ui;

BOOL GetWindowRect(HWND window, LPRECT rect) {
  // The desktop is answered from the screen's size, without a look into the directory.
  if (HandleValue(window) == HandleValue(GetDesktopWindow())) {
    if (rect) *rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return TRUE;
  }
  if (!rect) return platform::Fail(ERROR_INVALID_PARAMETER);
  return ScreenRect(HandleValue(window), *rect) ? TRUE : platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
}

BOOL GetClientRect(HWND window, LPRECT rect) {
  if (HandleValue(window) == HandleValue(GetDesktopWindow())) return GetWindowRect(window, rect);
  if (!rect) return platform::Fail(ERROR_INVALID_PARAMETER);
  // The size alone, which the window's own entry gives wherever it lies: only the fields it takes are read.
  DWORD style = 0, ex_style = 0;
  int menu_height = 0;
  RECT outer{};
  const bool found = WindowDirectory::Current().Inspect(HandleValue(window), [&](const WindowEntry& live) {
    style = live.style;
    ex_style = live.ex_style;
    menu_height = live.menu_height;
    outer = live.rect;
  });
  if (!found) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  // outer may be relative to a parent, but its position cancels out in the subtraction below. That
  // is why no ancestor has to be read.
  const RECT client = client_within(style, ex_style, menu_height, outer);
  *rect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
  return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
  // The desktop's client area starts at 0,0 of the screen, so the point is right as it stands.
  if (HandleValue(window) == HandleValue(GetDesktopWindow())) return TRUE;
  RECT client;
  if (!point || !ClientScreenRect(HandleValue(window), client)) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  point->x += client.left;
  point->y += client.top;
  return TRUE;
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
  if (HandleValue(window) == HandleValue(GetDesktopWindow())) return TRUE;
  RECT client;
  if (!point || !ClientScreenRect(HandleValue(window), client)) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  point->x -= client.left;
  point->y -= client.top;
  return TRUE;
}

// A null window stands for screen coordinates. With client origins 100,50 and 30,20 the shift is
// 70,30, and the point 5,5 becomes 75,35. The result packs the shift into two 16-bit halves, so a
// dx of -5 is 0xFFFB in the low word. 0 means failure or no shift at all.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  POINT origin_from{0, 0}, origin_to{0, 0};
  if (from && !ClientToScreen(from, &origin_from)) return 0;
  if (to && !ClientToScreen(to, &origin_to)) return 0;
  int dx = origin_from.x - origin_to.x, dy = origin_from.y - origin_to.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// The reverse of client_within: grows a client rectangle to the window around it. With insets of
// 4, 23, 4 and 4 and a menu of 20, the rectangle 0,0,200,100 becomes -4,-43,204,104.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD ex_style) {
  if (!rect) return platform::Fail(ERROR_INVALID_PARAMETER);
  RECT insets = NonClientInsets(style, ex_style);
  rect->left -= insets.left;
  rect->top -= insets.top + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
  rect->right += insets.right;
  rect->bottom += insets.bottom;
  return TRUE;
}

namespace {

// Right and bottom are outside, so a point on the line between two adjoining windows belongs to
// one of them.
bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The topmost visible child of parent (0: the desktop) under the point.
std::uint32_t child_at(std::uint32_t parent, POINT screen_point, bool skip_disabled) {
  std::uint32_t best = 0;
  std::uint64_t best_z = 0;
  for (std::uint32_t child : WindowDirectory::Current().Children(parent)) {
    WindowEntry entry;
    RECT rect;
    // Children gave handles alone, and the lock has been released since, so a window may be gone
    // by now and is then passed over.
    if (!WindowDirectory::Current().Read(child, entry) || !(entry.style & WS_VISIBLE)) continue;
    if (skip_disabled && (entry.style & WS_DISABLED)) continue;
    if (!ScreenRect(child, rect) || !contains(rect, screen_point)) continue;
    // Testing best as well lets a window with z 0, placed at the bottom, be chosen at all. Among
    // equal z the one created first stays.
    if (!best || entry.z > best_z) {
      best = child;
      best_z = entry.z;
    }
  }
  return best;
}

}  // namespace

HWND WindowFromPoint(POINT point) {
  // A disabled top-level window is found, but on the way down disabled children are skipped, so
  // the point goes to the window behind or around them.
  std::uint32_t hwnd = child_at(0, point, false);
  if (!hwnd) return nullptr;
  // The deepest visible, enabled child whose client area holds the point.
  for (;;) {
    RECT client;
    // On the frame, caption or menu the search ends with the window itself, as children lie in the
    // client area.
    if (!ClientScreenRect(hwnd, client) || !contains(client, point)) break;
    std::uint32_t child = child_at(hwnd, point, true);
    if (!child) break;
    hwnd = child;
  }
  return WindowHandle(hwnd);
}

// Looks one level down only and counts disabled children. The point is in the parent's client
// coordinates; outside the parent's window rectangle the result is null, and inside it without a
// child it is the parent.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
  POINT screen = point;
  if (!ClientToScreen(parent, &screen)) return nullptr;
  RECT rect;
  if (!ScreenRect(HandleValue(parent), rect) || !contains(rect, screen)) return nullptr;
  std::uint32_t child = child_at(HandleValue(parent), screen, false);
  return child ? WindowHandle(child) : parent;
}

// Reads the entry, lets the window's handler change the proposal through WM_WINDOWPOSCHANGING,
// stores the outcome and then reports it with WM_WINDOWPOSCHANGED. Both messages go only to
// windows that LocalWindow knows; for others just the shared entry changes.
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int width, int height, UINT flags) {
  std::uint32_t hwnd = HandleValue(window);
  WindowEntry entry;
  if (!WindowDirectory::Current().Read(hwnd, entry)) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  bool local = LocalWindow(hwnd) != nullptr;
  WINDOWPOS position{window, insert_after, x, y, width, height, flags};
  // Filled in so that the handler sees real coordinates even for the parts that are to stay.
  if (flags & SWP_NOMOVE) {
    position.x = entry.rect.left;
    position.y = entry.rect.top;
  }
  if (flags & SWP_NOSIZE) {
    position.cx = width_of(entry.rect);
    position.cy = height_of(entry.rect);
  }
  if (local) SendMessageA(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
  // The handler may have changed the flags too, so the ones in position count from here on.
  UINT applied = position.flags;
  RECT rect{position.x, position.y, position.x + std::max(0, position.cx), position.y + std::max(0, position.cy)};
  if (applied & SWP_NOMOVE) {
    rect.left = entry.rect.left;
    rect.top = entry.rect.top;
  }
  // Left and top are final by now, so the old size is added to the new corner.
  if (applied & SWP_NOSIZE) {
    rect.right = rect.left + width_of(entry.rect);
    rect.bottom = rect.top + height_of(entry.rect);
  } else {
    rect.right = rect.left + std::max(0, position.cx);
    rect.bottom = rect.top + std::max(0, position.cy);
  }
  // Parts of the change that changed nothing are reported as not asked for.
  if (rect.left == entry.rect.left && rect.top == entry.rect.top) applied |= SWP_NOMOVE;
  // A window of 100 by 50 that is moved but asked to be 100 by 50 again gets SWP_NOSIZE here, and
  // so is not repainted below for a change of size.
  if (width_of(rect) == width_of(entry.rect) && height_of(rect) == height_of(entry.rect)) applied |= SWP_NOSIZE;
  bool shows = (applied & SWP_SHOWWINDOW) && !(entry.style & WS_VISIBLE);
  // NextSerial takes the directory's lock, so the number is fetched before Update. 0 means that
  // the order stays; for HWND_BOTTOM the entry itself gets 0, below any serial.
  std::uint64_t z = (applied & SWP_NOZORDER) ? 0 : WindowDirectory::Current().NextSerial();
  HWND after = position.hwndInsertAfter;
  if (!WindowDirectory::Current().Update(hwnd, [&](WindowEntry& e) {
        e.rect = rect;
        // While a window is minimized or maximized, normal_rect must keep the place to which it
        // will be restored.
        if (!(e.style & (WS_MINIMIZE | WS_MAXIMIZE))) e.normal_rect = rect;
        if (applied & SWP_SHOWWINDOW) e.style |= WS_VISIBLE;
        if (applied & SWP_HIDEWINDOW) e.style &= ~WS_VISIBLE;
        if (z) e.z = after == HWND_BOTTOM ? 0 : z;
      }))
    return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  // The message below reports what was stored, which may differ from what was asked.
  position.x = rect.left;
  position.y = rect.top;
  position.cx = width_of(rect);
  position.cy = height_of(rect);
  position.flags = applied;
  if (local) {
    SendMessageA(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
    if (shows || !(applied & SWP_NOSIZE)) InvalidateWhole(hwnd);
    if ((applied & SWP_SHOWWINDOW) && !(applied & SWP_NOACTIVATE) && !entry.parent) Activate(hwnd, true);
  }
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Raises without activating: SetWindowPos activates only together with SWP_SHOWWINDOW.
BOOL BringWindowToTop(HWND window) { return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// Turns the command into a target rectangle, a minimized or maximized state and flags, and leaves
// the move to SetWindowPos. The result tells whether the window was visible before, not whether
// the call worked.
BOOL ShowWindow(HWND window, int command) {
  std::uint32_t hwnd = HandleValue(window);
  WindowEntry entry;
  if (!WindowDirectory::Current().Read(hwnd, entry)) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  bool was_visible = (entry.style & WS_VISIBLE) != 0;
  bool local = LocalWindow(hwnd) != nullptr;
  UINT flags = SWP_NOZORDER;
  bool activate = false;
  RECT target = entry.rect;
  DWORD state = entry.style & (WS_MINIMIZE | WS_MAXIMIZE);
  // The place to restore to: rect itself is the parked or enlarged one while the window is
  // minimized or maximized.
  RECT normal = state ? entry.normal_rect : entry.rect;
  switch (command) {
    case SW_HIDE:
      if (!was_visible) return FALSE;
      flags |= SWP_HIDEWINDOW | SWP_NOACTIVATE;
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      state = WS_MINIMIZE;
      target = RECT{kIconicPosition, kIconicPosition, kIconicPosition + kMinimizedWidth, kIconicPosition + kMinimizedHeight};
      activate = command == SW_SHOWMINIMIZED;
      flags |= SWP_SHOWWINDOW;
      break;
    case SW_SHOWMAXIMIZED: {
      state = WS_MAXIMIZE;
      RECT work;
      SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
      RECT insets = NonClientInsets(entry.style, entry.ex_style);
      // The frame is pushed out of the work area so that the client area reaches its edges. The
      // top moves by the left inset, not the top one, which keeps the caption on screen: a work
      // area of 0,0,1024,768 and a frame of 4 give -4,-4,1028,772.
      target = RECT{work.left - insets.left, work.top - insets.left, work.right + insets.right, work.bottom + insets.bottom};
      activate = true;
      flags |= SWP_SHOWWINDOW;
      break;
    }
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
    case SW_SHOWNOACTIVATE:
      // Only a minimized or maximized window moves back; one in its normal state stays where it
      // is.
      if (state) target = normal;
      state = 0;
      activate = command != SW_SHOWNOACTIVATE;
      flags |= SWP_SHOWWINDOW;
      break;
    case SW_SHOW:
    case SW_SHOWNA:
      activate = command == SW_SHOW;
      flags |= SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE;
      break;
    default:
      return platform::Fail(ERROR_INVALID_PARAMETER);
  }
  // A child window is shown without being activated, whatever the command.
  if (!activate || entry.parent) flags |= SWP_NOACTIVATE;
  bool shows = (flags & SWP_SHOWWINDOW) && !was_visible;
  if (local && (shows || (command == SW_HIDE)))
    SendMessageA(window, WM_SHOWWINDOW, command != SW_HIDE, 0);
  // The state is set before SetWindowPos runs, which then leaves normal_rect alone while
  // minimizing or maximizing. The present place is saved first, as rect is about to be replaced.
  WindowDirectory::Current().Update(hwnd, [&](WindowEntry& e) {
    if (!(e.style & (WS_MINIMIZE | WS_MAXIMIZE))) e.normal_rect = e.rect;
    e.style = (e.style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | state;
  });
  // Looked up again, because the handler of WM_SHOWWINDOW has run since the first time.
  if (auto record = LocalWindow(hwnd)) {
    std::lock_guard guard(State().lock);
    record->show_command = state == WS_MINIMIZE ? SW_SHOWMINIMIZED : state == WS_MAXIMIZE ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    if (state == WS_MINIMIZE) record->min_position = POINT{target.left, target.top};
    if (state == WS_MAXIMIZE) record->max_position = POINT{target.left, target.top};
  }
  if (!SetWindowPos(window, nullptr, target.left, target.top, width_of(target), height_of(target), flags)) return FALSE;
  WindowDirectory::Current().Update(hwnd, [&](WindowEntry& e) {
    if (!state) e.normal_rect = e.rect;
    else e.normal_rect = normal;
  });
  if (local && state != (entry.style & (WS_MINIMIZE | WS_MAXIMIZE)) && (flags & SWP_NOSIZE)) {
    RECT client;
    GetClientRect(window, &client);
    SendMessageA(window, WM_SIZE, state == WS_MINIMIZE ? SIZE_MINIMIZED : state == WS_MAXIMIZE ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MAKELONG(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
  }
  return was_visible ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
  if (!placement) return platform::Fail(ERROR_INVALID_PARAMETER);
  WindowEntry entry;
  if (!WindowDirectory::Current().Read(HandleValue(window), entry)) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  placement->length = sizeof(WINDOWPLACEMENT);
  placement->flags = 0;
  // The order matters: a minimized or maximized window is reported as such even while hidden.
  placement->showCmd = (entry.style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                       : (entry.style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                       : (entry.style & WS_VISIBLE) ? SW_SHOWNORMAL
                                                     : SW_HIDE;
  // These stay for a window without a local record, as the two positions are kept there and not in
  // the shared entry.
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  if (auto record = LocalWindow(entry.hwnd)) {
    std::lock_guard guard(State().lock);
    placement->ptMinPosition = record->min_position;
    placement->ptMaxPosition = record->max_position;
  }
  placement->rcNormalPosition = (entry.style & (WS_MINIMIZE | WS_MAXIMIZE)) ? entry.normal_rect : entry.rect;
  return TRUE;
}

// The caller must have set length, or the call fails before anything is changed.
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) return platform::Fail(ERROR_INVALID_PARAMETER);
  std::uint32_t hwnd = HandleValue(window);
  WindowEntry entry;
  if (!WindowDirectory::Current().Read(hwnd, entry)) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  const RECT& normal = placement->rcNormalPosition;
  // A minimized or maximized window does not move now; the new rectangle waits in normal_rect
  // until it is restored. Any other window moves at once.
  if (entry.style & (WS_MINIMIZE | WS_MAXIMIZE)) {
    WindowDirectory::Current().Update(hwnd, [&](WindowEntry& e) { e.normal_rect = normal; });
  } else {
    SetWindowPos(window, nullptr, normal.left, normal.top, width_of(normal), height_of(normal),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (auto record = LocalWindow(hwnd)) {
    std::lock_guard guard(State().lock);
    record->min_position = placement->ptMinPosition;
    record->max_position = placement->ptMaxPosition;
  }
  // Comes last because ShowWindow reads the entry afresh: for a maximized window and SW_SHOWNORMAL
  // it moves the window to the normal_rect stored above.
  if (placement->showCmd == SW_HIDE) {
    if (entry.style & WS_VISIBLE) ShowWindow(window, SW_HIDE);
  } else {
    ShowWindow(window, static_cast<int>(placement->showCmd));
  }
  return TRUE;
}
