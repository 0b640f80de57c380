// Pop-up menus as modal loops, and choices made as a user would make them.
#include <vector>

#include "platform/last_error.h"
#include "platform/ui/internal/menu_table.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/messages.h"
#include "platform/ui/modal_loop.h"
#include "platform/ui/responder.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

constexpr DWORD kErrorPopupAlreadyActive = 1446;

struct TrackedPopup {
  OpenPopupMenu view;
  ModalLoop* loop = nullptr;
  UINT chosen = 0;
};

// The pop-up menus the calling thread tracks, innermost last.
thread_local std::vector<TrackedPopup*> t_popups;

WPARAM select_wparam(UINT item, UINT flags) {
  return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(static_cast<WORD>(item), static_cast<WORD>(flags))));
}

// The path to an enabled item: the menus on the way and the item's flags.
// Fails (with the error set) when there is no such command or it is unavailable.
bool enabled_path(HMENU menu, UINT command, std::vector<MenuStep>& path, UINT& flags) {
  std::lock_guard guard(Menus().lock);
  if (!FindMenuLocked(menu)) return Fail(ERROR_INVALID_MENU_HANDLE);
  path = PathToCommandLocked(MenuValue(menu), command);
  if (path.empty()) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
  for (const auto& step : path) {
    const MenuItemRecord& item = Menus().menus[step.menu].items[step.position];
    if (item.flags & (MF_GRAYED | MF_DISABLED)) return Fail(ERROR_ACCESS_DENIED);
    flags = item.flags;
  }
  return true;
}

// What a user opening each submenu on the way and resting on the item makes
// the owner see.
void walk_to_item(HWND owner, const std::vector<MenuStep>& path, UINT command, UINT flags, bool system) {
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    HMENU submenu = GetSubMenu(MenuHandle(path[i].menu), static_cast<int>(path[i].position));
    SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(submenu),
                 MAKELONG(static_cast<WORD>(path[i].position), FALSE));
  }
  UINT select_flags = (flags & (MF_CHECKED | MF_OWNERDRAW)) | MF_HILITE | (system ? MF_SYSMENU : 0);
  SendMessageA(owner, WM_MENUSELECT, select_wparam(command, select_flags), static_cast<LPARAM>(path.back().menu));
}

}  // namespace

void ClosePopupMenusOf(HWND owner) {
  // Only the owner's own thread destroys it, so its pop-ups are this thread's.
  for (TrackedPopup* popup : t_popups)
    if (popup->view.owner == owner) {
      popup->chosen = 0;
      popup->loop->End(0);
    }
}

bool CurrentPopupMenu(OpenPopupMenu& popup) {
  if (t_popups.empty()) return false;
  popup = t_popups.back()->view;
  return true;
}

BOOL ChoosePopupMenuItem(UINT command) {
  if (t_popups.empty()) return Fail(ERROR_INVALID_MENU_HANDLE);
  TrackedPopup& popup = *t_popups.back();
  std::vector<MenuStep> path;
  UINT flags = 0;
  if (!enabled_path(popup.view.menu, command, path, flags)) return FALSE;
  if (!(popup.view.flags & TPM_NONOTIFY)) walk_to_item(popup.view.owner, path, command, flags, false);
  popup.chosen = command;
  popup.loop->End(command);
  return TRUE;
}

BOOL ChooseMenuCommand(HWND window, UINT command, bool system) {
  if (!LocalWindow(HandleValue(window))) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  // A window a modal loop holds disabled offers its menus to nobody.
  if (!IsWindowEnabled(window)) return Fail(ERROR_ACCESS_DENIED);
  HMENU menu = system ? GetSystemMenu(window, FALSE) : GetMenu(window);
  if (!menu) return Fail(ERROR_INVALID_MENU_HANDLE);
  std::vector<MenuStep> path;
  UINT flags = 0;
  if (!enabled_path(menu, command, path, flags)) return FALSE;
  SendMessageA(window, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  // The system menu opens as a pop-up of its own.
  if (system) SendMessageA(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELONG(0, TRUE));
  walk_to_item(window, path, command, flags, system);
  SendMessageA(window, WM_MENUSELECT, select_wparam(0, 0xFFFF), 0);
  return PostMessageA(window, system ? WM_SYSCOMMAND : WM_COMMAND, command, 0);
}

}  // namespace platform::ui

using namespace platform::ui;
using platform::Fail;

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!IsMenu(menu)) return Fail(ERROR_INVALID_MENU_HANDLE);
  if (!LocalWindow(HandleValue(owner))) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  if (!t_popups.empty()) return Fail(kErrorPopupAlreadyActive);
  bool notify = !(flags & TPM_NONOTIFY);
  if (notify) SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELONG(0, FALSE));

  // The owner stays enabled: the loop is given no window to disable.
  ModalLoop loop(nullptr);
  TrackedPopup popup;
  popup.view = OpenPopupMenu{menu, owner, flags, POINT{x, y}, &loop};
  popup.loop = &loop;
  // Escape or a click elsewhere closes the menu without a choice, and is used up.
  loop.SetMessageFilter([&loop](MSG& message) {
    bool escape = message.message == WM_KEYDOWN && message.wParam == static_cast<WPARAM>(VK_ESCAPE);
    bool click = message.message == WM_LBUTTONDOWN || message.message == WM_RBUTTONDOWN ||
                 message.message == WM_NCLBUTTONDOWN;
    if (!escape && !click) return false;
    loop.End(0);
    return true;
  });
  // The popup is a modal event: the responder, a UI script's "menu" rule or
  // uictl choose answers it with a command (0: nothing chosen). A command that
  // cannot be chosen leaves the menu open, as a click on a grayed item does.
  ModalEvent event;
  event.kind = ModalKind::popup_menu;
  event.window = owner;
  event.owner = owner;
  event.template_id = MenuResourceId(menu);
  event.finish = [&event](INT_PTR result, const std::string*) {
    if (result == 0) EndMenu();
    else if (!ChoosePopupMenuItem(static_cast<UINT>(result))) event.Reopen();
  };
  t_popups.push_back(&popup);
  RunModalEvent(loop, event, nullptr);
  t_popups.pop_back();
  UINT chosen = loop.quit_received() ? 0 : popup.chosen;

  if (notify && IsWindow(owner)) SendMessageA(owner, WM_MENUSELECT, select_wparam(0, 0xFFFF), 0);
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen && IsWindow(owner)) PostMessageA(owner, WM_COMMAND, chosen, 0);
  return TRUE;
}

BOOL EndMenu() {
  if (t_popups.empty()) return Fail(ERROR_INVALID_MENU_HANDLE);
  t_popups.back()->chosen = 0;
  t_popups.back()->loop->End(0);
  return TRUE;
}
