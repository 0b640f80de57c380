// The menu wrapper: owns a menu made or loaded through it; FromHandle gives a
// temporary wrapper that owns nothing.
#pragma once

#include "platform/framework/object.h"
#include "platform/ui/menus.h"
#include "platform/ui/user.h"

// Owns at most one menu handle, and the item calls forward to the platform with it. Copying is
// disabled so that no two wrappers destroy the same menu.
class CMenu : public CObject {
  DECLARE_DYNAMIC(CMenu)

 public:
  HMENU m_hMenu = nullptr;

  CMenu() = default;
  ~CMenu() override;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  operator HMENU() const { return m_hMenu; }  // NOLINT
  HMENU GetSafeHmenu() const { return m_hMenu; }
  BOOL Attach(HMENU menu);
  HMENU Detach();
  // Returns FALSE for an empty wrapper, so it may be called again.
  BOOL DestroyMenu();
  // A menu of the current resource module.
  BOOL LoadMenu(LPCSTR name);
  // Resource ids are 16 bits wide; the cast drops anything above them.
  BOOL LoadMenu(UINT id) { return LoadMenu(MAKEINTRESOURCEA(static_cast<WORD>(id))); }
  BOOL CreateMenu() { return Attach(::CreateMenu()); }
  BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
  // With MF_POPUP, item is the handle of a submenu, which from then on is destroyed with this
  // menu. Detach the submenu's own wrapper after adding it.
  BOOL AppendMenu(UINT flags, UINT_PTR item = 0, LPCSTR text = nullptr) {
    return ::AppendMenuA(m_hMenu, flags, item, text);
  }
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR item = 0, LPCSTR text = nullptr) {
    return ::InsertMenuA(m_hMenu, position, flags, item, text);
  }
  // Replaces the whole item, so flags must repeat any state that should stay.
  BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR item = 0, LPCSTR text = nullptr) {
    return ::ModifyMenuA(m_hMenu, position, flags, item, text);
  }
  // Also destroys a submenu that the item opens, while RemoveMenu leaves it alive for its owner.
  BOOL DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
  BOOL RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
  // Returns the previous state, or -1 as a UINT if there is no such item. MF_BYPOSITION in the
  // flags makes item a position instead of an id.
  UINT EnableMenuItem(UINT item, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, enable)); }
  UINT CheckMenuItem(UINT item, UINT check) { return ::CheckMenuItem(m_hMenu, item, check); }
  BOOL SetDefaultItem(UINT item, BOOL by_position = FALSE) { return ::SetMenuDefaultItem(m_hMenu, item, by_position); }
  int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
  // Gives -1 as a UINT for an item that opens a submenu and zero for a separator.
  UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
  UINT GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
  CMenu* GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }
  // With TPM_RETURNCMD in the flags the result is the chosen id, zero if none was chosen.
  BOOL TrackPopupMenu(UINT flags, int x, int y, class CWnd* owner, const RECT* rect = nullptr);
  static CMenu* FromHandle(HMENU menu);
  static void DeleteTempMap();
};
