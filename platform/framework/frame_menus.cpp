// The frame's menu items through command-UI when a popup opens, and the
// menu calls of the menu wrapper.
#include "platform/framework/app.h"
#include "platform/framework/frame.h"
#include "platform/framework/menu.h"
#include "platform/framework/module_state.h"
#include "platform/framework/window.h"
#include "platform/ui/shell.h"

namespace {

// Command-UI of one menu item.
class MenuItemCmdUI : public CCmdUI {
 public:
  // Recording the change tells DoUpdate that the enabled state was decided here, so it doesn't
  // apply its own default.
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    ::EnableMenuItem(m_pMenu->m_hMenu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
  }
  void SetCheck(int check) override {
    ::CheckMenuItem(m_pMenu->m_hMenu, m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
  }
  // ModifyMenu replaces the item's flags as well as its text, so the grayed, disabled and checked
  // bits are read first and passed back in. Otherwise a checked item would lose its mark on a text
  // change.
  void SetText(LPCSTR text) override {
    UINT state = ::GetMenuState(m_pMenu->m_hMenu, m_nIndex, MF_BYPOSITION);
    ::ModifyMenuA(m_pMenu->m_hMenu, m_nIndex, MF_BYPOSITION | MF_STRING | (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)),
                  m_nID, text);
  }
};

}  // namespace

void CFrameWnd::OnInitMenuPopup(CMenu* popup, UINT index, BOOL system_menu) {
  // The system menu's items are left to the platform and don't go through command routing.
  if (system_menu || popup == nullptr) return;
  UpdateMenuCommandUI(popup);
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  HMENU bar = ::GetMenu(m_hWnd);
  // With automatic enabling off, the idle pass does nothing; items are then updated only when
  // their popup opens.
  if (bar == nullptr || !m_bAutoMenuEnable) return 0;
  for (int i = 0, count = ::GetMenuItemCount(bar); i < count; ++i) {
    HMENU popup = ::GetSubMenu(bar, i);
    // Only popups are walked; a command placed directly on the bar is skipped.
    if (popup != nullptr) UpdateMenuCommandUI(CMenu::FromHandle(popup));
  }
  return 0;
}

void CFrameWnd::UpdateMenuCommandUI(CMenu* popup) {
  MenuItemCmdUI state;
  state.m_pMenu = popup;
  // GetMenuItemCount gives -1 on failure, which as a UINT would be 4294967295 rounds of the loop;
  // the max turns it into none.
  state.m_nIndexMax = static_cast<UINT>(std::max(0, ::GetMenuItemCount(popup->m_hMenu)));
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    UINT id = ::GetMenuItemID(popup->m_hMenu, static_cast<int>(state.m_nIndex));
    // The platform reports -1 as the id of an item that opens a submenu, so this branch recurses
    // instead of routing a command.
    if (id == static_cast<UINT>(-1)) {
      HMENU submenu = ::GetSubMenu(popup->m_hMenu, static_cast<int>(state.m_nIndex));
      if (submenu != nullptr) UpdateMenuCommandUI(CMenu::FromHandle(submenu));
      continue;
    }
    if (id == 0) continue;  // separators
    state.m_nID = id;
    // Routing starts at the frame, and m_bAutoMenuEnable decides whether an item without a handler
    // is grayed.
    state.DoUpdate(this, m_bAutoMenuEnable);
  }
}

BOOL CMenu::DestroyMenu() {
  if (m_hMenu == nullptr) return FALSE;
  // Detach empties the wrapper before the call, so the destructor can't destroy the same menu
  // again.
  return ::DestroyMenu(Detach());
}

// A menu that isn't found loads as null, which Attach turns into FALSE.
BOOL CMenu::LoadMenu(LPCSTR name) { return Attach(::LoadMenuA(AfxGetResourceHandle(), name)); }

void CWinApp::WinHelp(DWORD data, UINT command) {
  CWnd* main = GetMainWnd();
  ::WinHelpA(main != nullptr ? main->m_hWnd : nullptr, m_pszHelpFilePath, command, data);
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner != nullptr ? owner->m_hWnd : nullptr, rect);
}

// With revert TRUE the platform resets the system menu and returns null, so the result is nullptr.
CMenu* CWnd::GetSystemMenu(BOOL revert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert)); }
CMenu* CWnd::GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }
// A null menu takes the bar off the window; the platform doesn't destroy the menu that was there.
BOOL CWnd::SetMenu(CMenu* menu) { return ::SetMenu(m_hWnd, menu != nullptr ? menu->m_hMenu : nullptr); }
void CWnd::DrawMenuBar() { ::DrawMenuBar(m_hWnd); }
