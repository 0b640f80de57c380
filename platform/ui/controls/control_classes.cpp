// The control classes of every process: registered together the first time a
// window is made or a class is looked up, as the system's own classes are
// there before any program runs.
#include <mutex>

#include "platform/ui/controls/control_state.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {

void EnsureControlClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct Entry {
      const char* name;
      WNDPROC procedure;
      UINT style;
      int background;  // system colour + 1, 0 for none
    };
    const Entry entries[] = {
        {WC_BUTTON, ButtonProcedure, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, 0},
        {WC_STATIC, StaticProcedure, CS_DBLCLKS, 0},
        {WC_EDIT, EditProcedure, CS_DBLCLKS, 0},
        {WC_LISTVIEW, ListViewProcedure, CS_DBLCLKS, 0},
        {TOOLBARCLASSNAME, ToolbarProcedure, CS_DBLCLKS, COLOR_BTNFACE + 1},
        {STATUSCLASSNAME, StatusBarProcedure, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, COLOR_BTNFACE + 1},
        {TOOLTIPS_CLASS, ToolTipProcedure, 0, COLOR_INFOBK + 1},
    };
    for (const Entry& entry : entries) {
      WNDCLASSA window_class{};
      window_class.style = entry.style | CS_GLOBALCLASS;
      window_class.lpfnWndProc = entry.procedure;
      window_class.hbrBackground = entry.background ? GetSysColorBrush(entry.background - 1) : nullptr;
      window_class.lpszClassName = entry.name;
      RegisterClassA(&window_class);
    }
  });
}

}  // namespace platform::ui

void InitCommonControls() { platform::ui::EnsureControlClasses(); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  platform::ui::EnsureControlClasses();
  return TRUE;
}
