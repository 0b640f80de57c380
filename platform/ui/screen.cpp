/*
 * Answers the desktop queries of a program from fixed values and the screen constants, so the
 * host's own display plays no part. The metrics, colours, work area and double-click time are
 * constants and take no lock. The cursor position is the one value that changes here: it lives in
 * the shared UI state and is read and written under that state's lock.
 */
#include "platform/ui/screen.h"
#include <algorithm>
#include <iterator>

#include "platform/last_error.h"
#include "platform/ui/internal/ui_state.h"

using namespace platform::ui;

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      return kScreenWidth;
    case SM_CYSCREEN:
      return kScreenHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 16;
    case SM_CYCAPTION:
      return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CYMENU:
      return 19;
    case SM_CXFULLSCREEN:
      return kScreenWidth;
    case SM_CYFULLSCREEN:
      // The screen less the task bar and a 19-pixel caption: 768 - 30 - 19 = 719.
      return kScreenHeight - kTaskBarHeight - 19;
    case SM_CXMIN:
      return 112;
    case SM_CYMIN:
      return 27;
    case SM_CXSIZE:
    case SM_CYSIZE:
      return 18;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXMINIMIZED:
      return 160;
    case SM_CYMINIMIZED:
      return 24;
    case SM_CXMAXIMIZED:
      // The extra 8 is twice the 4 answered for SM_CXFRAME, giving 1032; the height below is 768 -
      // 30 + 8 = 746.
      return kScreenWidth + 8;
    case SM_CYMAXIMIZED:
      return kScreenHeight - kTaskBarHeight + 8;
    case SM_CMONITORS:
      return 1;
    default:
      // An index without a case gives 0 and leaves the last error alone.
      return 0;
  }
}

DWORD GetSysColor(int index) {
  // The classic desktop scheme.
  static constexpr COLORREF colours[] = {
      RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128), RGB(192, 192, 192),
      RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
      RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255),
      RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
      RGB(255, 255, 255), RGB(0, 0, 0),       RGB(223, 223, 223), RGB(0, 0, 0),       RGB(255, 255, 225)};
  // The table is indexed by the COLOR_ constants, so its order must follow their numbers; 25
  // entries make 24, COLOR_INFOBK, the last valid index.
  if (index < 0 || index >= static_cast<int>(std::size(colours))) return 0;
  return colours[index];
}

BOOL SystemParametersInfoA(UINT action, UINT, PVOID pparam, UINT) {
  if (action != SPI_GETWORKAREA || !pparam) return platform::Fail(ERROR_INVALID_PARAMETER);
  *static_cast<RECT*>(pparam) = RECT{0, 0, kScreenWidth, kScreenHeight - kTaskBarHeight};
  return TRUE;
}

UINT GetDoubleClickTime() { return 500; }

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return platform::Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard guard(State().lock);
  *point = State().cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard guard(State().lock);
  // Positions off the screen are pulled to the nearest pixel and the call still succeeds: (2000,
  // -5) is stored as (1023, 0).
  State().cursor = POINT{std::clamp(x, 0, kScreenWidth - 1), std::clamp(y, 0, kScreenHeight - 1)};
  return TRUE;
}
