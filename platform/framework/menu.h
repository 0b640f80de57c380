// The menu wrapper: owns a menu made or loaded through it; FromHandle gives a
// temporary wrapper that owns nothing.
#pragma once

#include "platform/framework/object.h"
#include "platform/ui/user.h"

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
  BOOL DestroyMenu();
  // A menu of the current resource module.
  BOOL LoadMenu(LPCSTR name);
  BOOL LoadMenu(UINT id) { return LoadMenu(MAKEINTRESOURCEA(static_cast<WORD>(id))); }
  static CMenu* FromHandle(HMENU menu);
  static void DeleteTempMap();
};
