/*
 * Turns a repeated request into calls on the window that already holds the slot. A detailed
 * request has its command handled in full before the second message goes out; a progress request
 * hands over the job without bringing the window forward.
 */
#include "hub/open_window_requests.h"

#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "status/common/window_table.h"

namespace vigilhub {

void RequestOpenWindow(int type, DWORD window, int job) {
  const HWND handle = platform::ui::WindowHandle(window);
  switch (type) {
    case status::kSlotDetailed:
      SetForegroundWindow(handle);
      SendMessageA(handle, WM_COMMAND, kDetailCommand, 0);
      SendMessageA(handle, kShowDetailMessage, 0, 0);
      break;
    case status::kSlotSimple:
      SetForegroundWindow(handle);
      break;
    case status::kSlotProgress:
      SendMessageA(handle, kAddJobMessage, 0, static_cast<LPARAM>(job));
      break;
    default:
      break;
  }
}

}  // namespace vigilhub
