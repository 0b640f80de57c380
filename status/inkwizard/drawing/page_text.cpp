/*
 * Puts a read-only rich-edit control where a page's placeholder stands and drops its frame when
 * the text needs no scrolling. CreatePageText makes and formats the control but leaves it empty.
 * The caller sets the text and stores the handle in the state, and FlattenPageText must come after
 * both, since it judges by the scroll bar of the filled control.
 */
#include <cstring>

#include "drawing/page_drawing.h"
#include "platform/ui/richedit.h"
#include "platform/ui/user.h"
#include "platform/ui/window.h"

namespace inkwizard {

int CreatePageText(HWND page, HWND* text_control, HWND placeholder) {
  RECT place{}, frame{};
  GetWindowRect(placeholder, &place);
  GetWindowRect(page, &frame);
  // The page's client area starts inside the dialog frame and below the caption.
  int x = place.left - frame.left - GetSystemMetrics(SM_CXDLGFRAME);
  int y = place.top - frame.top - GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYDLGFRAME);
  constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_GROUP | WS_TABSTOP | ES_READONLY |
                           ES_AUTOVSCROLL | ES_MULTILINE;
  HWND control = CreateWindowExA(0, RICHEDIT_CLASS10A, "", kStyle, x, y, place.right - place.left,
                                 place.bottom - place.top, page, nullptr,
                                 reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(page, GWLP_HINSTANCE)), nullptr);
  *text_control = control;
  // The handle is handed out before this test, so a failed creation gives the caller null, which
  // FlattenPageText accepts.
  if (!control) return 0;
  CHARFORMATA format{};
  format.cbSize = sizeof format;
  SendMessageA(control, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.cbSize = sizeof format;
  // Attributes in the mask are the ones applied; CFM_BOLD with CFE_BOLD cleared turns bold off.
  format.dwMask = CFM_BOLD | CFM_SIZE | CFM_FACE | CFM_CHARSET | CFM_COLOR;
  format.dwEffects &= ~CFE_BOLD;
  // In twips, 20 to a point: 160 / 20 = 8 points.
  format.yHeight = 160;
  std::strcpy(format.szFaceName, "MS Sans Serif");
  format.bCharSet = 1;
  format.bPitchAndFamily = 2;
  SendMessageA(control, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
  SendMessageA(control, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNFACE)));
  return 1;
}

void FlattenPageText(INKWIZSTATE* state) {
  HWND control = state->text_control;
  if (!control) return;
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  if (GetScrollInfo(control, SB_VERT, &info)) return;  // the text scrolls: keep the frame
  SetWindowLongA(control, GWL_STYLE, GetWindowLongA(control, GWL_STYLE) & ~static_cast<LONG>(WS_BORDER));
  SetWindowLongA(control, GWL_EXSTYLE, GetWindowLongA(control, GWL_EXSTYLE) & ~static_cast<LONG>(WS_EX_CLIENTEDGE));
  // Windows keeps the old frame until SWP_FRAMECHANGED makes it recompute the window's borders.
  SetWindowPos(control, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

}  // namespace inkwizard
