#include "platform/framework/menu.h"

#include <mutex>
#include <unordered_map>

#include "platform/threads.h"

IMPLEMENT_DYNAMIC(CMenu, CObject)

namespace {

struct MenuWrapperMaps {
  std::mutex lock;
  std::unordered_map<DWORD, std::unordered_map<HMENU, CMenu*>> temporary;
};

MenuWrapperMaps& MenuMaps() {
  static MenuWrapperMaps maps;
  return maps;
}

}  // namespace

CMenu::~CMenu() { DestroyMenu(); }

BOOL CMenu::Attach(HMENU menu) {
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
  MenuWrapperMaps& maps = MenuMaps();
  std::lock_guard guard(maps.lock);
  CMenu*& wrapper = maps.temporary[GetCurrentThreadId()][menu];
  if (wrapper == nullptr) {
    wrapper = new CMenu;
    wrapper->m_hMenu = menu;
  }
  return wrapper;
}

void CMenu::DeleteTempMap() {
  std::unordered_map<HMENU, CMenu*> mine;
  {
    MenuWrapperMaps& maps = MenuMaps();
    std::lock_guard guard(maps.lock);
    auto found = maps.temporary.find(GetCurrentThreadId());
    if (found == maps.temporary.end()) return;
    mine.swap(found->second);
    maps.temporary.erase(found);
  }
  for (auto& [handle, wrapper] : mine) {
    wrapper->Detach();
    delete wrapper;
  }
}
