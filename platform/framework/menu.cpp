/*
 * Keeps the ownership rules of menu handles: Attach fills only an empty wrapper, Detach empties
 * it, and the destructor destroys what is left. Wrappers from FromHandle borrow their handle, so
 * they are detached before they go.
 */
#include "platform/framework/menu.h"

#include "platform/framework/temporary_wrappers.h"

IMPLEMENT_DYNAMIC(CMenu, CObject)

namespace {

framework::TemporaryWrappers<HMENU, CMenu>& temporary_menus() {
  static framework::TemporaryWrappers<HMENU, CMenu> wrappers;
  return wrappers;
}

}  // namespace

CMenu::~CMenu() { DestroyMenu(); }

BOOL CMenu::Attach(HMENU menu) {
  // Refusing a second handle keeps the menu already held from being lost.
  if (menu == nullptr || m_hMenu != nullptr) return FALSE;
  m_hMenu = menu;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU menu = m_hMenu;
  m_hMenu = nullptr;
  return menu;
}

CMenu* CMenu::FromHandle(HMENU menu) {
  if (menu == nullptr) return nullptr;
  return temporary_menus().Find(menu, [](HMENU handle) {
    auto* wrapper = new CMenu;
    wrapper->m_hMenu = handle;
    return wrapper;
  });
}

void CMenu::DeleteTempMap() {
  temporary_menus().DeleteMine([](CMenu& wrapper) { wrapper.Detach(); });
}
