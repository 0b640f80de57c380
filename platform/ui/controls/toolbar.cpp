#include "platform/ui/controls/control_state.h"
#include "platform/ui/window.h"

namespace platform::ui {
LRESULT CALLBACK ToolbarProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}
}  // namespace platform::ui
