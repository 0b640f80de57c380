// Menus of windows: the menu bar, the system menu and the text dumps.
#include <cstdio>

#include "platform/last_error.h"
#include "platform/ui/internal/menu_table.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/gdi.h"
#include "platform/ui/internal/window_directory.h"
#include "platform/ui/internal/window_internals.h"
#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

// Ties menus to windows: it attaches and paints menu bars, builds system menus, writes both out as
// text and frees them with the window. The table's window entries hold the handles of each bar and
// system menu, while the bar's height lives in the window directory, from which the painting reads
// it back. A system menu is built from the window's styles when GetSystemMenu first needs it, then
// kept so that a program's changes to it last until it is reverted.
struct SystemItem {
  UINT command;
  const char* text;
};

// The system menu's items before the window's styles take some away.
constexpr SystemItem kSystemItems[] = {{SC_RESTORE, "&Restore"},   {SC_MOVE, "&Move"},
                                       {SC_SIZE, "&Size"},         {SC_MINIMIZE, "Mi&nimize"},
                                       {SC_MAXIMIZE, "Ma&ximize"}, {0, nullptr},
                                       {SC_CLOSE, "&Close\tAlt+F4"}};

bool keeps_item(UINT command, DWORD style) {
  switch (command) {
    case SC_SIZE:
      return (style & WS_THICKFRAME) != 0;
    case SC_MINIMIZE:
      return (style & WS_MINIMIZEBOX) != 0;
    case SC_MAXIMIZE:
    case SC_RESTORE:
      // Restore undoes both minimising and maximising, so either box is reason enough to keep it.
      return (style & WS_MAXIMIZEBOX) != 0 || (style & WS_MINIMIZEBOX) != 0;
    default:
      return true;
  }
}

// Under the table lock: a fresh copy of the system menu for a window of these styles.
std::uintptr_t make_system_menu(DWORD style) {
  std::uintptr_t menu = NewMenuLocked(true);
  auto& items = Menus().menus[menu].items;
  for (const auto& entry : kSystemItems) {
    MenuItemRecord item;
    if (!entry.text) {
      item.flags = MF_SEPARATOR;
    } else {
      if (!keeps_item(entry.command, style)) continue;
      item.id = entry.command;
      item.text = entry.text;
      // Graying follows the state in `style`: for a maximised window Restore stays enabled while
      // Move, Size and Maximize are grayed.
      bool minimised = style & WS_MINIMIZE, maximised = style & WS_MAXIMIZE;
      if (entry.command == SC_RESTORE && !minimised && !maximised) item.flags = MF_GRAYED;
      if (entry.command == SC_MAXIMIZE && maximised) item.flags = MF_GRAYED;
      if (entry.command == SC_MINIMIZE && minimised) item.flags = MF_GRAYED;
      if ((entry.command == SC_SIZE || entry.command == SC_MOVE) && (minimised || maximised)) item.flags = MF_GRAYED;
    }
    items.push_back(std::move(item));
  }
  if (!items.empty() && (items.front().flags & MF_SEPARATOR)) items.erase(items.begin());
  // Close ends the table and keeps_item retains it for any style, so the list is not empty and its
  // last item is Close. A new last entry in the table would take the default mark.
  items.back().flags |= MF_DEFAULT;  // Close is what a double click on the box does
  return menu;
}

const char* system_command_name(UINT command) {
  switch (command) {
    case SC_SIZE: return "SC_SIZE";
    case SC_MOVE: return "SC_MOVE";
    case SC_MINIMIZE: return "SC_MINIMIZE";
    case SC_MAXIMIZE: return "SC_MAXIMIZE";
    case SC_CLOSE: return "SC_CLOSE";
    case SC_RESTORE: return "SC_RESTORE";
    default: return nullptr;
  }
}

// Escapes tabs, newlines, quotes and backslashes, so that an item takes one line of the dump and
// the end of its text is plain.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '"' || c == '\\') (out += '\\') += c;
    else out += c;
  }
  return out + "\"";
}

// Writes one line per item, two spaces for each indent step; at indent 1 the usual Close item
// reads: SC_CLOSE "&Close\tAlt+F4" default. The lock is taken afresh for each menu, and `depth`
// stops a menu that holds itself.
void describe(HMENU menu, int indent, std::string& out, int depth) {
  for (const auto& item : MenuItems(menu)) {
    out.append(static_cast<std::size_t>(indent) * 2, ' ');
    if (item.flags & MF_SEPARATOR) {
      out += "separator\n";
      continue;
    }
    if (item.submenu) {
      out += "popup";
    } else if (const char* name = system_command_name(item.id)) {
      out += name;
    } else {
      out += std::to_string(item.id);
    }
    out += " " + quoted(item.text);
    if (item.flags & MF_GRAYED) out += " grayed";
    if (item.flags & MF_DISABLED) out += " disabled";
    if (item.flags & MF_CHECKED) out += " checked";
    if (item.flags & MF_DEFAULT) out += " default";
    out += "\n";
    if (item.submenu && depth < 16) describe(item.submenu, indent + 1, out, depth + 1);
  }
}

bool local_window(HWND window) { return LocalWindow(HandleValue(window)) != nullptr; }

}  // namespace

std::string DescribeMenu(HMENU menu, int indent) {
  std::string out;
  describe(menu, indent, out, 0);
  return out;
}

std::string DescribeWindowMenus(HWND window) {
  std::string out;
  if (HMENU bar = GetMenu(window)) out += "menu\n" + DescribeMenu(bar, 1);
  // Asking for the system menu builds the window's copy if it has none yet, so a dump can add to
  // the table.
  if (GetWindowLongA(window, GWL_STYLE) & WS_SYSMENU)
    if (HMENU system = GetSystemMenu(window, FALSE)) out += "system menu\n" + DescribeMenu(system, 1);
  return out;
}

bool SystemCloseEnabled(HWND window) {
  // Reads the table directly and not through GetSystemMenu, so that asking the question creates no
  // copy.
  std::lock_guard guard(Menus().lock);
  auto it = Menus().windows.find(HandleValue(window));
  // No copy made (or reverted): the default system menu, whose Close is enabled.
  if (it == Menus().windows.end() || !it->second.system) return true;
  auto menu = Menus().menus.find(it->second.system);
  if (menu == Menus().menus.end()) return true;
  for (const auto& item : menu->second.items)
    if (!item.submenu && item.id == SC_CLOSE) return !(item.flags & (MF_GRAYED | MF_DISABLED));
  // A copy without Close (RemoveMenu, DeleteMenu) leaves nothing to close with.
  return false;
}

void ForgetWindowMenus(HWND window) {
  // Done first, so that the loops showing these menus are told to end before the menus are
  // destroyed.
  ClosePopupMenusOf(window);
  std::lock_guard guard(Menus().lock);
  auto it = Menus().windows.find(HandleValue(window));
  if (it == Menus().windows.end()) return;
  WindowMenus menus = it->second;
  Menus().windows.erase(it);
  if (menus.bar) DestroyMenuLocked(menus.bar);
  if (menus.system) DestroyMenuLocked(menus.system);
}

BOOL AttachMenuBar(HWND window, HMENU menu, bool notify) {
  if (!local_window(window)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  if (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) return Fail(ERROR_INVALID_PARAMETER);
  {
    // The lock covers this block only. WM_SIZE below runs the window's procedure, which may itself
    // call menu functions that take the lock.
    std::lock_guard guard(Menus().lock);
    if (menu && !FindMenuLocked(menu)) return Fail(ERROR_INVALID_MENU_HANDLE);
    Menus().windows[HandleValue(window)].bar = MenuValue(menu);
  }
  // The bar's band is taken from the client area, in the shared directory so
  // that other processes (uictl, hit tests) see the same client rectangle.
  RECT before{};
  GetClientRect(window, &before);
  int height = menu ? GetSystemMetrics(SM_CYMENU) : 0;
  WindowDirectory::Current().Update(HandleValue(window), [height](WindowEntry& e) { e.menu_height = height; });
  RECT after{};
  GetClientRect(window, &after);
  // Swapping one bar for another normally leaves the client area alone and sends nothing; adding
  // the first bar or removing the last changes its height, and the window must lay itself out
  // again.
  if (notify && (after.right != before.right || after.bottom != before.bottom)) {
    SendMessageA(window, WM_SIZE, IsZoomed(window) ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MAKELONG(static_cast<WORD>(after.right), static_cast<WORD>(after.bottom)));
    InvalidateRect(window, nullptr, TRUE);
  }
  return TRUE;
}

void PaintMenuBar(HWND window) {
  HMENU bar = GetMenu(window);
  WindowEntry entry;
  RECT whole, client;
  if (!bar || !WindowDirectory::Current().Read(HandleValue(window), entry) || entry.menu_height <= 0 ||
      !ScreenRect(entry.hwnd, whole) || !ClientScreenRect(entry.hwnd, client))
    return;
  HDC dc = GetWindowDC(window);
  if (!dc) return;
  // The window DC starts at the window's top left corner, so screen coordinates are shifted by it.
  // With the window's top at 100, the client's at 142 and a bar of 19, the band runs from 23 to
  // 42.
  RECT band{client.left - whole.left, client.top - whole.top - entry.menu_height, client.right - whole.left,
            client.top - whole.top};
  FillRect(dc, &band, GetSysColorBrush(COLOR_MENU));
  HGDIOBJ previous_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  int x = band.left;
  for (const MenuItemView& item : MenuItems(bar)) {
    if (item.flags & MF_SEPARATOR) continue;
    // The width of the text as shown: a single '&' marks the mnemonic and takes no room.
    std::string shown;
    for (std::size_t i = 0; i < item.text.size(); ++i) {
      // Skipping one '&' and taking the next character as it is turns "&File" into "File" and "A
      // && B" into "A & B".
      if (item.text[i] == '&' && i + 1 < item.text.size()) ++i;
      shown += item.text[i];
    }
    SIZE extent{};
    GetTextExtentPoint32A(dc, shown.c_str(), static_cast<int>(shown.size()), &extent);
    // The 12 extra pixels become a margin of 6 on each side, as the text is centred.
    RECT place{x, band.top, x + extent.cx + 12, band.bottom};
    SetTextColor(dc, GetSysColor((item.flags & (MF_GRAYED | MF_DISABLED)) ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
    DrawTextA(dc, item.text.c_str(), static_cast<int>(item.text.size()), &place, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    x = place.right;
  }
  // The DC gets its earlier font back before it is released.
  SelectObject(dc, previous_font);
  ReleaseDC(window, dc);
}

}  // namespace platform::ui

using namespace platform::ui;
using platform::Fail;

BOOL SetMenu(HWND window, HMENU menu) { return AttachMenuBar(window, menu, true); }

HMENU GetMenu(HWND window) {
  std::lock_guard guard(Menus().lock);
  auto it = Menus().windows.find(HandleValue(window));
  return it == Menus().windows.end() ? nullptr : MenuHandle(it->second.bar);
}

BOOL DrawMenuBar(HWND window) {
  if (!local_window(window)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  return TRUE;  // nothing is shown; the dump reads the menu as it is
}

HMENU GetSystemMenu(HWND window, BOOL revert) {
  if (!local_window(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  std::lock_guard guard(Menus().lock);
  WindowMenus& menus = Menus().windows[HandleValue(window)];
  // Reverting only drops the copy and returns null; the next plain call builds a new one from the
  // styles the window has then.
  if (revert) {
    if (menus.system) DestroyMenuLocked(menus.system);
    menus.system = 0;
    return nullptr;
  }
  if (!(style & WS_SYSMENU)) return nullptr;
  // The handle is also checked against the table, so a copy that was destroyed by another route is
  // built anew.
  if (!menus.system || !Menus().menus.count(menus.system)) menus.system = make_system_menu(style);
  return MenuHandle(menus.system);
}
