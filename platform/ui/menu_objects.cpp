// Menu objects: the process's table of menus and the calls that build,
// change and read them.
#include <algorithm>
#include <cstring>

#include "platform/last_error.h"
#include "platform/ui/internal/menu_table.h"

namespace platform::ui {

// Keeps the process's menus in one table keyed by handle value, with the calls that create,
// search, change and destroy them. A submenu is a table entry of its own that the parent's item
// names by value, so a tree is followed through lookups, not pointers. Functions ending in Locked,
// and the helpers find_item and make_item, need the caller to hold the table's lock; the public
// calls take it, directly or through insert and take_out. Pointers to records and items must not
// be used after the lock is released or the item list has changed.
MenuTable& Menus() {
  static auto* table = new MenuTable();  // never freed: menus may be used while the process ends
  return *table;
}

MenuRecord* FindMenuLocked(HMENU menu) {
  auto it = Menus().menus.find(MenuValue(menu));
  return it == Menus().menus.end() ? nullptr : &it->second;
}

std::uintptr_t NewMenuLocked(bool popup) {
  MenuTable& table = Menus();
  // The counter moves on by 4 with each menu and is not wound back on destroy, so a stale handle
  // finds nothing instead of a newer menu.
  table.next += 4;
  table.menus[table.next].popup = popup;
  return table.next;
}

void DestroyMenuLocked(std::uintptr_t menu) {
  auto it = Menus().menus.find(menu);
  if (it == Menus().menus.end()) return;
  // The list is moved out and the record erased before any submenu is followed. A menu that
  // contains itself is then already missing when the recursion returns to it, so the walk ends.
  std::vector<MenuItemRecord> items = std::move(it->second.items);
  Menus().menus.erase(it);
  for (const auto& item : items)
    if (item.submenu) DestroyMenuLocked(item.submenu);
}

// Gives the steps from `menu` down to the item, each a menu and a position in it. The last step is
// the item itself; an empty path means not found.
std::vector<MenuStep> PathToCommandLocked(std::uintptr_t menu, UINT command) {
  // Depth first with a guard against a menu that holds itself.
  std::vector<MenuStep> path;
  std::function<bool(std::uintptr_t, int)> search = [&](std::uintptr_t at, int depth) {
    auto it = Menus().menus.find(at);
    if (it == Menus().menus.end() || depth > 16) return false;
    const auto& items = it->second.items;
    // Plain items of this level come before any submenu: with a popup holding command 5 at
    // position 0 and a plain command 5 at position 1, the path is the single step to position 1.
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!items[i].submenu && !(items[i].flags & MF_SEPARATOR) && items[i].id == command) {
        path.push_back({at, i});
        return true;
      }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!items[i].submenu) continue;
      path.push_back({at, i});
      if (search(items[i].submenu, depth + 1)) return true;
      path.pop_back();
    }
    return false;
  };
  search(menu, 0);
  return path;
}

namespace {

constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;
constexpr UINT kTypeBits = MF_POPUP | MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MF_OWNERDRAW;

// The item named by position or command, under the table lock.
MenuItemRecord* find_item(HMENU menu, UINT item, UINT flags, MenuRecord** holder = nullptr,
                          std::size_t* position = nullptr) {
  MenuRecord* record = FindMenuLocked(menu);
  if (!record) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (item >= record->items.size()) return nullptr;
    if (holder) *holder = record;
    if (position) *position = item;
    return &record->items[item];
  }
  // A position counts in the given menu alone, but a command may turn up in a submenu. `holder`
  // then names the menu that really contains the item, and that is the list callers must edit.
  auto path = PathToCommandLocked(MenuValue(menu), item);
  if (path.empty()) return nullptr;
  MenuRecord& owner = Menus().menus[path.back().menu];
  if (holder) *holder = &owner;
  if (position) *position = path.back().position;
  return &owner.items[path.back().position];
}

// Builds the item apart from any menu, so callers can refuse it before touching a list. It fails
// only for a popup whose submenu is not in the table.
bool make_item(UINT flags, UINT_PTR item, LPCSTR text, MenuItemRecord& out) {
  out = MenuItemRecord{};
  out.flags = flags & (kStateBits | kTypeBits);
  if (flags & MF_POPUP) {
    if (!FindMenuLocked(reinterpret_cast<HMENU>(item))) return false;
    out.submenu = item;
  } else {
    // Commands keep their low 16 bits, as WM_COMMAND carries them: 0x12345 is stored as 0x2345.
    out.id = static_cast<UINT>(item & 0xFFFF);
  }
  // For an owner-drawn item the pointer is the program's own data and need not be text, so it is
  // not read.
  if (!(flags & (MF_SEPARATOR | MF_OWNERDRAW)) && text) out.text = text;
  return true;
}

BOOL insert(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text) {
  std::lock_guard guard(Menus().lock);
  MenuRecord* holder = FindMenuLocked(menu);
  if (!holder) return Fail(ERROR_INVALID_MENU_HANDLE);
  // The end of the list serves position -1 and any position past the end: with MF_BYPOSITION, 7 in
  // a menu of three items inserts at 3. A command that is not found is an error instead.
  std::size_t at = holder->items.size();
  if (position != static_cast<UINT>(-1)) {
    std::size_t found;
    MenuRecord* owner = nullptr;
    if (find_item(menu, position, flags, &owner, &found)) {
      holder = owner;
      at = found;
    } else if (!(flags & MF_BYPOSITION)) {
      return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    }
  }
  MenuItemRecord record;
  if (!make_item(flags, item, text, record)) return Fail(ERROR_INVALID_MENU_HANDLE);
  holder->items.insert(holder->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
  return TRUE;
}

BOOL take_out(HMENU menu, UINT position, UINT flags, bool destroy) {
  std::lock_guard guard(Menus().lock);
  if (!FindMenuLocked(menu)) return Fail(ERROR_INVALID_MENU_HANDLE);
  MenuRecord* holder = nullptr;
  std::size_t at = 0;
  if (!find_item(menu, position, flags, &holder, &at)) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
  // Read before the erase, which destroys the item. When `destroy` is false the submenu stays in
  // the table and its handle goes on working.
  std::uintptr_t submenu = holder->items[at].submenu;
  holder->items.erase(holder->items.begin() + static_cast<std::ptrdiff_t>(at));
  if (destroy && submenu) DestroyMenuLocked(submenu);
  return TRUE;
}

}  // namespace
}  // namespace platform::ui

using namespace platform::ui;
using platform::Fail;

HMENU CreateMenu() {
  std::lock_guard guard(Menus().lock);
  return MenuHandle(NewMenuLocked(false));
}

HMENU CreatePopupMenu() {
  std::lock_guard guard(Menus().lock);
  return MenuHandle(NewMenuLocked(true));
}

BOOL DestroyMenu(HMENU menu) {
  std::lock_guard guard(Menus().lock);
  if (!FindMenuLocked(menu)) return Fail(ERROR_INVALID_MENU_HANDLE);
  DestroyMenuLocked(MenuValue(menu));
  // Windows refer to menus by value, so the destroyed menu is cleared from them here; otherwise a
  // window would go on naming a dead handle.
  for (auto& [window, menus] : Menus().windows) {
    if (menus.bar == MenuValue(menu)) menus.bar = 0;
    if (menus.system == MenuValue(menu)) menus.system = 0;
  }
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  std::lock_guard guard(Menus().lock);
  return FindMenuLocked(menu) ? TRUE : FALSE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text) {
  return insert(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, item, text);
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text) {
  return insert(menu, position, flags, item, text);
}

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text) {
  std::lock_guard guard(Menus().lock);
  if (!FindMenuLocked(menu)) return Fail(ERROR_INVALID_MENU_HANDLE);
  MenuItemRecord* found = find_item(menu, position, flags);
  if (!found) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
  // The replacement starts blank, so a check or default mark survives only if `flags` names it
  // again. If make_item fails, the old item is still untouched.
  MenuItemRecord record;
  if (!make_item(flags, item, text, record)) return Fail(ERROR_INVALID_MENU_HANDLE);
  // A submenu the item no longer opens is destroyed, as the call documents.
  std::uintptr_t old_submenu = found->submenu;
  *found = std::move(record);
  if (old_submenu && old_submenu != found->submenu) DestroyMenuLocked(old_submenu);
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return take_out(menu, position, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return take_out(menu, position, flags, false); }

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  std::lock_guard guard(Menus().lock);
  // `check` carries both the lookup mode and the new state. The result is the old MF_CHECKED bit
  // or 0, which leaves -1 free to mean no such item.
  MenuItemRecord* found = find_item(menu, item, check);
  if (!found) return static_cast<DWORD>(-1);
  DWORD previous = found->flags & MF_CHECKED;
  found->flags = (found->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  std::lock_guard guard(Menus().lock);
  MenuItemRecord* found = find_item(menu, item, enable);
  if (!found) return -1;
  BOOL previous = static_cast<BOOL>(found->flags & (MF_GRAYED | MF_DISABLED));
  found->flags = (found->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return previous;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT by_position) {
  std::lock_guard guard(Menus().lock);
  MenuRecord* record = FindMenuLocked(menu);
  if (!record) return Fail(ERROR_INVALID_MENU_HANDLE);
  // The list's size stands for no target. The search runs before old marks are cleared, so a
  // failed one keeps the present default, while item -1 skips it and just clears. Submenus are not
  // searched.
  std::size_t target = record->items.size();
  if (item != static_cast<UINT>(-1)) {
    for (std::size_t i = 0; i < record->items.size() && target == record->items.size(); ++i) {
      const auto& candidate = record->items[i];
      if (by_position ? i == item : (!candidate.submenu && candidate.id == item)) target = i;
    }
    if (target == record->items.size()) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
  }
  for (auto& entry : record->items) entry.flags &= ~MF_DEFAULT;
  if (target < record->items.size()) record->items[target].flags |= MF_DEFAULT;
  return TRUE;
}

UINT GetMenuDefaultItem(HMENU menu, UINT by_position, UINT flags) {
  constexpr UINT kUseDisabled = 0x0001;
  std::lock_guard guard(Menus().lock);
  MenuRecord* record = FindMenuLocked(menu);
  if (!record) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return static_cast<UINT>(-1);
  }
  for (std::size_t i = 0; i < record->items.size(); ++i) {
    const auto& item = record->items[i];
    if (!(item.flags & MF_DEFAULT)) continue;
    if ((item.flags & (MF_GRAYED | MF_DISABLED)) && !(flags & kUseDisabled)) return static_cast<UINT>(-1);
    return by_position ? static_cast<UINT>(i) : item.id;
  }
  return static_cast<UINT>(-1);
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard guard(Menus().lock);
  MenuRecord* record = FindMenuLocked(menu);
  if (!record) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return -1;
  }
  return static_cast<int>(record->items.size());
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard guard(Menus().lock);
  MenuRecord* record = FindMenuLocked(menu);
  if (!record || position < 0 || static_cast<std::size_t>(position) >= record->items.size()) return static_cast<UINT>(-1);
  const auto& item = record->items[static_cast<std::size_t>(position)];
  return item.submenu ? static_cast<UINT>(-1) : item.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard guard(Menus().lock);
  MenuRecord* record = FindMenuLocked(menu);
  if (!record || position < 0 || static_cast<std::size_t>(position) >= record->items.size()) return nullptr;
  return MenuHandle(record->items[static_cast<std::size_t>(position)].submenu);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard guard(Menus().lock);
  MenuItemRecord* found = find_item(menu, item, flags);
  if (!found) return static_cast<UINT>(-1);
  if (!found->submenu) return found->flags;
  MenuRecord* submenu = FindMenuLocked(MenuHandle(found->submenu));
  // The item count goes above the low byte, capped at 255: a grayed popup with three items gives
  // 0x300 | 0x11 = 0x311. A plain item returned its stored flags whole.
  UINT count = submenu ? static_cast<UINT>(std::min<std::size_t>(submenu->items.size(), 0xFF)) : 0;
  return (count << 8) | (found->flags & 0xFF);
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags) {
  std::lock_guard guard(Menus().lock);
  MenuItemRecord* found = find_item(menu, item, flags);
  if (!found) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  if (!buffer || size <= 0) return static_cast<int>(found->text.size());
  // One byte is kept for the terminator: "Restore" into a buffer of 5 gives "Rest" and returns 4.
  std::size_t length = std::min(found->text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, found->text.data(), length);
  buffer[length] = 0;
  return static_cast<int>(length);
}

namespace platform::ui {

std::vector<MenuItemView> MenuItems(HMENU menu) {
  std::lock_guard guard(Menus().lock);
  // Filled under the lock and returned after it, so callers can draw or recurse without holding
  // it. MF_POPUP is added wherever there is a submenu.
  std::vector<MenuItemView> views;
  MenuRecord* record = FindMenuLocked(menu);
  if (!record) return views;
  for (const auto& item : record->items)
    views.push_back(MenuItemView{item.id, item.flags | (item.submenu ? MF_POPUP : 0), item.text, MenuHandle(item.submenu)});
  return views;
}

}  // namespace platform::ui
