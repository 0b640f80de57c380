// What a window does with a message its procedure leaves to the default.
#include <cstring>

#include "platform/last_error.h"
#include "platform/ui/controls/control_state.h"
#include "platform/ui/icons.h"
#include "platform/ui/input.h"
#include "platform/ui/internal/menu_table.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/internal/window_internals.h"
#include "platform/ui/menus.h"
#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/window.h"
#include "platform/ui/window_shot.h"

namespace platform::ui {
namespace {

// Whether Alt went down with no other key since (its release opens the menu bar).
thread_local bool t_alt_alone = false;

// Text lives in two places: the full string in the window's local record, and a copy cut to
// kTitleCapacity - 1 characters in the shared directory. The guard's scope ends before the
// directory update, so the two locks do not nest here. Null text is stored as an empty string.
void store_text(std::uint32_t hwnd, const char* text) {
  if (auto record = LocalWindow(hwnd)) {
    std::lock_guard guard(State().lock);
    record->text = text ? text : "";
  }
  WindowDirectory::Current().Update(hwnd, [&](WindowEntry& e) {
    // The cut leaves one byte for the terminator written below; for null or empty text the copy is
    // skipped and only the terminator is written.
    std::size_t length = text ? std::min(std::strlen(text), kTitleCapacity - 1) : 0;
    if (length) std::memcpy(e.title, text, length);
    e.title[length] = 0;
  });
}

// Tests from the inside out: client area, caption with its boxes, menu bar, scroll bars, and the
// border for what remains of the window. The order matters, because a point in the close box also
// lies in the caption, and the first match wins.
LRESULT hit_test(std::uint32_t hwnd, POINT screen) {
  WindowEntry entry;
  RECT window, client;
  if (!WindowDirectory::Current().Read(hwnd, entry) || !ScreenRect(hwnd, window) || !ClientScreenRect(hwnd, client))
    return HTNOWHERE;
  // Right and bottom edges are outside, so a point shared by two touching rectangles belongs to
  // just one of them.
  auto inside = [](const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
  if (!inside(window, screen)) return HTNOWHERE;
  if (inside(client, screen)) return HTCLIENT;
  if ((entry.style & WS_CAPTION) == WS_CAPTION) {
    RECT insets = NonClientInsets(entry.style, entry.ex_style);
    // The left inset serves as the frame's thickness at the top, since the top inset is not the
    // frame alone. With window.top 100, insets.left 4, client.top 142 and a 20 pixel menu, the
    // caption covers rows 104 to 121 and the menu rows 122 to 141.
    int caption_top = window.top + insets.left;
    int caption_bottom = client.top - entry.menu_height;
    if (screen.y >= caption_top && screen.y < caption_bottom) {
      if (entry.style & WS_SYSMENU) {
        RECT close = CloseBoxRect(WindowHandle(hwnd));
        if (inside(close, screen)) return HTCLOSE;
        if ((entry.ex_style & WS_EX_CONTEXTHELP) && inside(ContextHelpBoxRect(WindowHandle(hwnd)), screen)) return HTHELP;
      }
      return HTCAPTION;
    }
  }
  if (entry.menu_height > 0 && screen.y < client.top && screen.y >= client.top - entry.menu_height &&
      screen.x >= client.left && screen.x < client.right)
    return HTMENU;
  if (LRESULT bar = ScrollBarHitTest(WindowHandle(hwnd), screen); bar != HTNOWHERE) return bar;
  return HTBORDER;
}

}  // namespace
}  // namespace platform::ui

using namespace platform::ui;

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!procedure) return 0;
  return procedure(window, message, wparam, lparam);
}

// Many defaults work by sending a further message with SendMessageA instead of acting directly, so
// the window's own procedure sees the derived message first and can refuse or replace it. Messages
// without a case return 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  std::uint32_t hwnd = HandleValue(window);
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are not part of its code, so they are masked off:
      // 0xF063 still matches SC_CLOSE, 0xF060.
      switch (wparam & 0xFFF0) {
        case SC_CLOSE: {
          WindowEntry entry;
          if (WindowDirectory::Current().Read(hwnd, entry)) {
            auto record = LocalWindow(hwnd);
            // A class with CS_NOCLOSE ignores the command before any WM_CLOSE is sent; a WM_CLOSE
            // sent directly does not pass this test.
            if (record && record->window_class && (record->window_class->style & CS_NOCLOSE)) return 0;
          }
          SendMessageA(window, WM_CLOSE, 0, 0);
          return 0;
        }
        case SC_MINIMIZE:
          ShowWindow(window, SW_MINIMIZE);
          return 0;
        case SC_MAXIMIZE:
          ShowWindow(window, SW_SHOWMAXIMIZED);
          return 0;
        case SC_RESTORE:
          ShowWindow(window, SW_RESTORE);
          return 0;
        // The low byte of lparam carries the mnemonic: WM_SYSCHAR below sends the typed character,
        // WM_SYSKEYUP sends 0 for none. Child windows are skipped because they have no menu bar.
        case SC_KEYMENU:
          if (!(GetWindowLongA(window, GWL_STYLE) & WS_CHILD))
            TrackMenuBarByKeyboard(window, static_cast<char>(lparam & 0xFF));
          return 0;
        default:
          return 0;
      }
    case WM_SETTEXT:
      store_text(hwnd, reinterpret_cast<const char*>(lparam));
      return TRUE;
    case WM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(lparam);
      if (!buffer || wparam == 0) return 0;
      auto record = LocalWindow(hwnd);
      if (!record) return 0;
      std::lock_guard guard(State().lock);
      // wparam counts the terminator, so one less than that is copied: "Hello" with wparam 5 gives
      // "Hell" and returns 4. The zero check above keeps wparam - 1 from wrapping round.
      std::size_t length = std::min(record->text.size(), static_cast<std::size_t>(wparam - 1));
      std::memcpy(buffer, record->text.data(), length);
      buffer[length] = 0;
      return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH: {
      auto record = LocalWindow(hwnd);
      if (!record) return 0;
      std::lock_guard guard(State().lock);
      // This is the length of the full text in the record, which can exceed the title kept in the
      // directory. A caller needs a buffer one byte larger for the terminator.
      return static_cast<LRESULT>(record->text.size());
    }
    case WM_SETICON:
    case WM_GETICON: {
      auto record = LocalWindow(hwnd);
      if (!record) return 0;
      std::lock_guard guard(State().lock);
      // Anything but ICON_BIG selects the small icon. Both messages return what the slot held on
      // entry, so for WM_SETICON that is the replaced icon.
      HICON& slot = wparam == ICON_BIG ? record->big_icon : record->small_icon;
      HICON previous = slot;
      if (message == WM_SETICON) slot = reinterpret_cast<HICON>(lparam);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_QUERYDRAGICON: {
      auto record = LocalWindow(hwnd);
      if (!record) return 0;
      std::lock_guard guard(State().lock);
      return reinterpret_cast<LRESULT>(record->window_class ? record->window_class->icon : nullptr);
    }
    // The empty BeginPaint and EndPaint pair validates the update region; without it the window
    // would keep being asked to paint.
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_INKHOST_SHOT:
      return AnswerShotRequest(window, wparam);
    case WM_INKHOST_CLICK:
    case WM_INKHOST_KEY:
    case WM_INKHOST_CHOOSE:
    case WM_INKHOST_ANSWER:
    case WM_INKHOST_STATE:
    case WM_INKHOST_DRAG:
    case WM_INKHOST_HOLD:
      return AnswerUserRequest(window, message, wparam, lparam);
    case WM_RBUTTONUP: {
      // A right click asks for a context menu at the cursor's screen position.
      POINT point{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lparam))),
                  static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lparam)))};
      ClientToScreen(window, &point);
      // The screen point is packed into two 16-bit halves. A negative coordinate survives when the
      // receiver sign-extends its half: -5 travels as 0xFFFB and reads back as -5.
      SendMessageA(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                   MAKELONG(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
      return 0;
    }
    case WM_CONTEXTMENU: {
      // A child leaves the context menu to its parent.
      WindowEntry entry;
      // wparam and lparam pass on unchanged, so the parent still learns which window was clicked
      // and where. If the parent also leaves the message to the default, it climbs another level.
      if (WindowDirectory::Current().Read(hwnd, entry) && entry.parent && (entry.style & WS_CHILD))
        return SendMessageA(WindowHandle(entry.parent), WM_CONTEXTMENU, wparam, lparam);
      return 0;
    }
    // The nonzero result tells the sender that the background has been erased.
    case WM_ERASEBKGND:
      EraseWithClassBackground(window, reinterpret_cast<HDC>(wparam));
      return 1;
    // WM_MOVE and WM_SIZE are derived here, so a procedure that handles this message without
    // passing it on does not get them from this path.
    case WM_WINDOWPOSCHANGED: {
      const auto* position = reinterpret_cast<const WINDOWPOS*>(lparam);
      if (!position) return 0;
      if (!(position->flags & SWP_NOMOVE)) {
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        WindowEntry entry;
        // WM_MOVE carries the client origin relative to the parent's client area, or in screen
        // coordinates without a parent. A client origin at (300, 200) under a parent whose client
        // area starts at (100, 150) is reported as (200, 50).
        if (WindowDirectory::Current().Read(hwnd, entry) && entry.parent) ScreenToClient(WindowHandle(entry.parent), &origin);
        SendMessageA(window, WM_MOVE, 0, MAKELONG(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
      }
      if (!(position->flags & SWP_NOSIZE)) {
        RECT client;
        GetClientRect(window, &client);
        // Minimized is tested first, so it wins if a window reports both states.
        WPARAM kind = IsIconic(window) ? SIZE_MINIMIZED : IsZoomed(window) ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessageA(window, WM_SIZE, kind, MAKELONG(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) {
        HWND focus = GetFocus();
        // Focus already on the window or one of its descendants stays put, so activation does not
        // pull it away from a child control.
        if (!focus || (HandleValue(focus) != hwnd && !IsChild(window, focus))) SetFocus(window);
      }
      return 0;
    case WM_NCACTIVATE:
      return TRUE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return DefaultControlColour(message, reinterpret_cast<HDC>(wparam));
    case WM_MOUSEACTIVATE:
      return 1;  // MA_ACTIVATE
    case WM_SETCURSOR: {
      // The class cursor over the client area, the arrow over the frame.
      auto hit = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lparam)));
      if (hit == HTCLIENT) {
        auto record = LocalWindow(hwnd);
        HCURSOR cursor = nullptr;
        if (record) {
          // The lock covers only the copy of the cursor handle and is released before SetCursor is
          // called.
          std::lock_guard guard(State().lock);
          if (record->window_class) cursor = record->window_class->cursor;
        }
        if (!cursor) return FALSE;
        SetCursor(cursor);
        return TRUE;
      }
      // HTNOWHERE is 0 and the error hit code is negative, so neither sets a cursor.
      if (hit <= HTNOWHERE) return FALSE;
      SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      return TRUE;
    }
    case WM_NCHITTEST:
      return hit_test(hwnd, POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lparam))),
                                  static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lparam)))});
    // Only scroll bars react to the press; the close and help boxes wait for the button to be
    // released.
    case WM_NCLBUTTONDOWN:
      if (static_cast<LRESULT>(wparam) == HTVSCROLL || static_cast<LRESULT>(wparam) == HTHSCROLL)
        PressScrollBar(window, static_cast<LRESULT>(wparam),
                       POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lparam))),
                             static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lparam)))});
      return 0;
    case WM_NCLBUTTONUP:
      // A disabled Close in the system menu disables the close box too.
      if (static_cast<LRESULT>(wparam) == HTCLOSE && SystemCloseEnabled(window))
        SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, lparam);
      if (static_cast<LRESULT>(wparam) == HTHELP) SendMessageA(window, WM_SYSCOMMAND, SC_CONTEXTHELP, lparam);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt pressed and released alone opens the menu bar; any key between keeps it shut.
      t_alt_alone = wparam == static_cast<WPARAM>(VK_MENU) && (t_alt_alone || !(lparam & (LPARAM{1} << 30)));
      // Alt+F4 closes the top-level window.
      if (wparam == static_cast<WPARAM>(VK_F4) && (lparam & (LPARAM{1} << 29))) {
        // The key may arrive at a focused child, so the close command goes to its top-level
        // window.
        HWND top = WindowHandle(TopLevelOf(hwnd));
        if (SystemCloseEnabled(top)) SendMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_KEYDOWN:
      // An ordinary key breaks the Alt-alone sequence, so a later release of Alt does not open the
      // menu.
      t_alt_alone = false;
      return 0;
    case WM_SYSKEYUP:
      // F10 opens the menu bar without consulting the Alt flag.
      if ((wparam == static_cast<WPARAM>(VK_MENU) && t_alt_alone) || wparam == static_cast<WPARAM>(VK_F10)) {
        // Cleared before the send, which returns only once the command has been handled.
        t_alt_alone = false;
        SendMessageA(WindowHandle(TopLevelOf(hwnd)), WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    case WM_SYSCHAR:
      // Alt+letter: the top-level window's menu item of that mnemonic.
      t_alt_alone = false;
      // Only printable ASCII above the space counts as a mnemonic; control characters, the space
      // and 0x7F send nothing.
      if (wparam > 0x20 && wparam < 0x7F)
        SendMessageA(WindowHandle(TopLevelOf(hwnd)), WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wparam));
      return 0;
    default:
      return 0;
  }
}
