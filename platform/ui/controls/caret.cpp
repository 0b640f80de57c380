// The caret: one per thread, owned by a window, with a position and a
// show count. Nothing blinks; it is state that tests and controls read.
#include "platform/last_error.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace thread_caret {

struct Caret {
  HWND owner = nullptr;
  int width = 0;
  int height = 0;
  POINT position{};
  int hidden = 1;  // a new caret is hidden until shown
};

Caret& current() {
  thread_local Caret caret;
  return caret;
}

}  // namespace thread_caret
}  // namespace platform::ui


BOOL CreateCaret(HWND window, HBITMAP, int width, int height) {
  using platform::ui::thread_caret::current;
  if (!IsWindow(window)) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  current() = {window, width, height, POINT{0, 0}, 1};
  return TRUE;
}

BOOL DestroyCaret() {
  using platform::ui::thread_caret::current;
  if (!current().owner) return FALSE;
  current() = {};
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  using platform::ui::thread_caret::current;
  if (!current().owner) return FALSE;
  current().position = POINT{x, y};
  return TRUE;
}

BOOL GetCaretPos(LPPOINT point) {
  using platform::ui::thread_caret::current;
  if (!point) return platform::Fail(ERROR_INVALID_PARAMETER);
  *point = current().position;
  return TRUE;
}

BOOL ShowCaret(HWND window) {
  using platform::ui::thread_caret::current;
  auto& caret = current();
  if (!caret.owner || (window && window != caret.owner)) return FALSE;
  if (caret.hidden > 0) --caret.hidden;
  return TRUE;
}

BOOL HideCaret(HWND window) {
  using platform::ui::thread_caret::current;
  auto& caret = current();
  if (!caret.owner || (window && window != caret.owner)) return FALSE;
  ++caret.hidden;
  return TRUE;
}
