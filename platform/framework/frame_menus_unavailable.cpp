// Until the window system has its menu and help calls, frames have no menus:
// this file stands in for frame_menus.cpp.
#include "platform/framework/app.h"
#include "platform/framework/frame.h"
#include "platform/framework/menu.h"

void CFrameWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) {}
BOOL CMenu::DestroyMenu() { return Detach() != nullptr; }
BOOL CMenu::LoadMenu(LPCSTR) { return FALSE; }
void CWinApp::WinHelp(DWORD, UINT) {}
