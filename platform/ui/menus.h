// Menus: menu bars, pop-up menus and each window's system menu, built by
// command or position or loaded from a standard menu template (version 0:
// flags, command, UTF-16 text; MF_POPUP items followed by their items; MF_END
// on the last item of each level). Menus are objects of the process; there is
// no display, so a menu is shown to nobody: a scripted user or a test chooses
// its items through the calls at the end of this header, and the window gets
// the messages a real choice brings (WM_INITMENU, WM_INITMENUPOPUP,
// WM_MENUSELECT, then WM_COMMAND or WM_SYSCOMMAND).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/modal_loop.h"
#include "platform/ui/ui_types.h"

// Item flags (also the state GetMenuState answers).
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_MENUBARBREAK = 0x0020;
constexpr UINT MF_MENUBREAK = 0x0040;
constexpr UINT MF_END = 0x0080;  // templates only: last item of its level
constexpr UINT MF_HILITE = 0x0080;
constexpr UINT MF_OWNERDRAW = 0x0100;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_DEFAULT = 0x1000;
constexpr UINT MF_SYSMENU = 0x2000;
constexpr UINT MF_MOUSESELECT = 0x8000;

// TrackPopupMenu.
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;

constexpr UINT WM_INITMENU = 0x0116;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MENUSELECT = 0x011F;
constexpr UINT WM_ENTERMENULOOP = 0x0211;
constexpr UINT WM_EXITMENULOOP = 0x0212;

constexpr DWORD ERROR_MENU_ITEM_NOT_FOUND = 1456;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its submenus.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);

// With MF_POPUP, item is the submenu (HMENU); otherwise the command id. Text
// is ignored for separators.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text);
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text);
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text);
// DeleteMenu destroys a submenu it takes out; RemoveMenu leaves it to the caller.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);

// Items by command search the submenus too. Both answer the previous state
// (MF_CHECKED, or MF_GRAYED | MF_DISABLED) or -1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
// item -1 (by position) clears the default.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT by_position);
// The default item's command (or position), or -1.
UINT GetMenuDefaultItem(HMENU menu, UINT by_position, UINT flags);

int GetMenuItemCount(HMENU menu);
// The command at the position; -1 for a submenu or no item.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// The item's flags (for a submenu its item count in the high byte); -1 when missing.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Copies the text cut to size - 1 characters and a NUL; its length. A NULL
// buffer or size 0 answers the length.
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags);

// RT_MENU of the module (NULL: the program), checked against its size: a
// template that does not fit gives NULL with ERROR_INVALID_DATA.
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);

// A top-level window's menu bar (also the menu given to CreateWindowEx for a
// window that is not a child); SetMenu(window, NULL) takes it away without
// destroying it. The window's menu is destroyed with the window. The bar
// takes no room from the client area.
BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
BOOL DrawMenuBar(HWND window);

// The window's own copy of the system menu, made on the first call: Restore,
// Move, Size, Minimize, Maximize, a separator and Close, less the items whose
// frame or box the window lacks. revert TRUE drops the copy (answers NULL).
// Items added to it arrive as WM_SYSCOMMAND with their command. While SC_CLOSE
// is disabled or removed the close box is drawn greyed and it and Alt+F4 do
// nothing.
HMENU GetSystemMenu(HWND window, BOOL revert);

// Runs the pop-up menu as a modal loop on the calling thread: sends
// WM_INITMENUPOPUP to the owner, then waits until the menu is answered or
// EndMenu ends it. It is a modal event of popup kind (responder.h; window and
// owner: the menu's owner; template id: the menu resource it was loaded from):
// the responder, a UI script's "menu ID: COMMAND" rule or uictl choose answer
// it with a command as ChoosePopupMenuItem chooses it, or 0 for none. A chosen item posts WM_COMMAND (its command, 0) to
// the owner and answers TRUE; with TPM_RETURNCMD nothing is posted and the
// answer is the command, 0 when nothing was chosen. TPM_NONOTIFY sends no
// menu messages. The owner stays enabled.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
// Closes the calling thread's open pop-up menu without a choice.
BOOL EndMenu();

inline BOOL AppendMenu(HMENU m, UINT f, UINT_PTR i, LPCSTR t) { return AppendMenuA(m, f, i, t); }
inline BOOL InsertMenu(HMENU m, UINT p, UINT f, UINT_PTR i, LPCSTR t) { return InsertMenuA(m, p, f, i, t); }
inline BOOL ModifyMenu(HMENU m, UINT p, UINT f, UINT_PTR i, LPCSTR t) { return ModifyMenuA(m, p, f, i, t); }
inline int GetMenuString(HMENU m, UINT i, LPSTR b, int s, UINT f) { return GetMenuStringA(m, i, b, s, f); }
inline HMENU LoadMenu(HINSTANCE i, LPCSTR n) { return LoadMenuA(i, n); }

namespace platform::ui {

// A menu from template bytes; NULL with ERROR_INVALID_DATA when the template
// is not a version 0 template that fits its size, or holds more than 4,096
// items or 16 levels. Texts become the root's ANSI code page.
HMENU LoadMenuFromTemplate(const void* data, std::size_t size);

// One item as the dumps and scripted users see it.
struct MenuItemView {
  UINT id = 0;       // command; 0 for separators and submenus
  UINT flags = 0;    // MF_ flags: state, MF_POPUP, MF_SEPARATOR, MF_DEFAULT
  std::string text;  // in the ANSI code page
  HMENU submenu = nullptr;
};
// The items of a menu, empty for a handle that names no menu.
std::vector<MenuItemView> MenuItems(HMENU menu);
// A text dump, one item a line, submenus indented:
//   F060 "&Close\tAlt+F4" grayed default
std::string DescribeMenu(HMENU menu, int indent = 0);
// The window's menu bar and system menu as DescribeMenu shows them, under the
// headings "menu" and "system menu" (a heading only when the window has one).
std::string DescribeWindowMenus(HWND window);

// ---- Choosing, as a user would (for the responder and scripted users) ----

// The pop-up menu that TrackPopupMenu runs on the calling thread (the
// innermost when they nest).
struct OpenPopupMenu {
  HMENU menu = nullptr;
  HWND owner = nullptr;
  UINT flags = 0;
  POINT at{};
  const ModalLoop* loop = nullptr;  // the modal loop of the popup's modal event
};
// False when the calling thread tracks no pop-up menu.
bool CurrentPopupMenu(OpenPopupMenu& popup);

// Chooses the item with this command in the open pop-up menu (its submenus
// included): the owner gets WM_INITMENUPOPUP for each submenu on the way and
// WM_MENUSELECT for the item, and the menu closes with that choice. FALSE with
// ERROR_INVALID_MENU_HANDLE when no pop-up menu is open, ERROR_MENU_ITEM_NOT_FOUND
// when it has no such command, ERROR_ACCESS_DENIED when the item is grayed or
// disabled (the menu stays open). Cancelling is EndMenu().
BOOL ChoosePopupMenuItem(UINT command);

// Chooses a command from the window's menu bar (system false) or its system
// menu (system true): WM_INITMENU, WM_INITMENUPOPUP for the submenus on the
// way, WM_MENUSELECT for the item and the closing WM_MENUSELECT (0xFFFF, 0)
// are sent, then WM_COMMAND (command, 0) or WM_SYSCOMMAND (command, 0) is
// posted to the window. Errors as ChoosePopupMenuItem, ERROR_ACCESS_DENIED
// also for a disabled window (a modal loop holds it), and
// ERROR_INVALID_WINDOW_HANDLE for a window that is not this process's.
BOOL ChooseMenuCommand(HWND window, UINT command, bool system = false);

// True unless the window's system menu has SC_CLOSE grayed or disabled, or
// no longer has it.
bool SystemCloseEnabled(HWND window);
// Drops the menu bar and system menu of a window being destroyed.
void ForgetWindowMenus(HWND window);

}  // namespace platform::ui
