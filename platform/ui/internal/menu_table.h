// Internal to the window system: the menus of the process. One lock guards
// the table; it is never held while a message is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/menus.h"

namespace platform::ui {

struct MenuItemRecord {
  UINT id = 0;
  UINT flags = 0;  // MF_ type and state bits, never MF_BYPOSITION
  std::string text;
  std::uintptr_t submenu = 0;
};

struct MenuRecord {
  bool popup = false;
  int resource_id = 0;  // the menu resource it was loaded from (submenus too); 0 when built

  std::vector<MenuItemRecord> items;
};

struct WindowMenus {
  std::uintptr_t bar = 0;
  std::uintptr_t system = 0;
};

struct MenuTable {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, MenuRecord> menus;
  std::unordered_map<std::uint32_t, WindowMenus> windows;
  std::uintptr_t next = 0x4D000;
};

MenuTable& Menus();

// Under the table lock: the menu of a handle, or nullptr.
MenuRecord* FindMenuLocked(HMENU menu);
// Under the table lock: the menus from `menu` down to the one holding the
// item with this command, with each step's item position; empty when none.
struct MenuStep {
  std::uintptr_t menu;
  std::size_t position;
};
std::vector<MenuStep> PathToCommandLocked(std::uintptr_t menu, UINT command);
// Under the table lock: drops a menu and its submenus.
void DestroyMenuLocked(std::uintptr_t menu);
// Under the table lock: a new empty menu.
std::uintptr_t NewMenuLocked(bool popup);

// The menu resource a menu (or one of its submenus) was loaded from; 0 when none.
int MenuResourceId(HMENU menu);
// SetMenu's work: the menu becomes the window's bar and its band leaves the
// client area; with notify, a changed client size sends WM_SIZE (not while
// the window is being created).
BOOL AttachMenuBar(HWND window, HMENU menu, bool notify);
// Draws the window's menu bar in its band through a window device context
// (snapshots: the texts of the bar's items, grayed ones in grey).
void PaintMenuBar(HWND window);
// DefWindowProc's SC_KEYMENU: the window's menu bar driven by the queued
// keys; mnemonic 0 highlights the first item, a letter opens its item.
void TrackMenuBarByKeyboard(HWND window, char mnemonic);
// Notes the resource a loaded menu came from on it and its submenus.
void MarkMenuResource(HMENU menu, int resource_id);

// Closes, without a choice, the pop-up menus this thread tracks for a window
// that is being destroyed.
void ClosePopupMenusOf(HWND owner);

inline HMENU MenuHandle(std::uintptr_t value) { return reinterpret_cast<HMENU>(value); }
inline std::uintptr_t MenuValue(HMENU menu) { return reinterpret_cast<std::uintptr_t>(menu); }

}  // namespace platform::ui
