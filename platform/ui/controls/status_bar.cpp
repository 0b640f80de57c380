// The "msctls_statusbar32" class: a bar at the bottom of its parent with
// panes (parts) whose right edges the caller sets, each with a text, or one
// simple pane. The caller sizes panes from its own text measurements.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/controls/control_state.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace status_bar_control {

// Keeps each bar's pane edges and texts, draws them, and answers the SB_ messages from one window
// procedure. Messages that change texts, edges or mode invalidate the window; paint then takes
// each rectangle from pane_rect, which also answers SB_GETRECT, so what is drawn and what is
// reported agree. Placing is separate: on WM_CREATE and WM_SIZE, place fits the window to its
// parent with the height from bar_height. The simple pane is stored beside the ordinary ones, so
// switching modes loses neither.
constexpr int kMaxParts = 256;
constexpr int kHorizontalBorder = 0;
constexpr int kVerticalBorder = 2;
constexpr int kGap = 2;

// The left edge is not stored: pane_rect derives it from the pane before, so moving one edge also
// moves the start of its right neighbour.
struct Pane {
  int right = -1;  // -1: to the bar's right edge
  std::string text;
  WPARAM type = 0;  // SBT_NOBORDERS, SBT_POPOUT
};

// At least one pane exists at all times: the vector starts with one and SB_SETPARTS refuses a
// count of 0. WM_CREATE and WM_SETTEXT rely on this when they use panes[0] unchecked.
struct StatusBarState : ControlState {
  std::vector<Pane> panes = std::vector<Pane>(1);
  Pane simple_pane;
  bool simple = false;
  int minimum_height = 0;
};

// Edges 100, 200 and -1 in a bar 400 wide give 0..100, 102..200 and 202..400, as a later pane
// starts kGap after the edge before it. Simple mode ignores the index; otherwise it must be below
// the pane count.
RECT pane_rect(HWND window, const StatusBarState& state, std::size_t index) {
  RECT client;
  GetClientRect(window, &client);
  if (state.simple) return RECT{kHorizontalBorder, kVerticalBorder, client.right, client.bottom};
  int left = index == 0 ? kHorizontalBorder : std::max(0, state.panes[index - 1].right) + kGap;
  int right = state.panes[index].right < 0 ? client.right : state.panes[index].right;
  // Edges that run backwards give an empty pane, not an inverted one: after an edge of 100, an
  // edge of 90 yields 102..102.
  return RECT{left, kVerticalBorder, std::max(left, right), client.bottom};
}

// A font 16 high gives 16 + 2 * 2 + 4 = 24, unless the minimum height is larger. Without a device
// context or metrics the 13 stays, which gives 21.
int bar_height(HWND window, const StatusBarState& state) {
  int text_height = 13;
  if (HDC dc = GetDC(window)) {
    HGDIOBJ previous = SelectControlFont(dc, state);
    TEXTMETRICA metrics{};
    if (GetTextMetricsA(dc, &metrics)) text_height = metrics.tmHeight;
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
  }
  return std::max(state.minimum_height, text_height + 2 * kVerticalBorder + 4);
}

// The bar keeps itself along its parent's bottom edge, the whole width.
void place(HWND window, const StatusBarState& state) {
  DWORD style = ControlStyle(window);
  if (style & (CCS_NORESIZE | CCS_NOPARENTALIGN)) return;
  HWND parent = ControlParent(window);
  if (!parent) return;
  RECT client;
  GetClientRect(parent, &client);
  int height = bar_height(window, state);
  // CCS_BOTTOM includes the bit of CCS_TOP, so the style is masked with the wider value and
  // compared; testing for CCS_TOP alone would also match a bottom bar.
  bool top = (style & CCS_BOTTOM) == CCS_TOP;
  SetWindowPos(window, nullptr, 0, top ? 0 : client.bottom - height, client.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void paint(HWND window, StatusBarState& state, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ previous_font = SelectControlFont(dc, state);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  auto draw = [&](const Pane& pane, RECT rect) {
    if (!(pane.type & SBT_NOBORDERS)) DrawControlEdge(dc, rect, !(pane.type & SBT_POPOUT));
    RECT text{rect.left + 3, rect.top, rect.right - 1, rect.bottom};
    DrawTextA(dc, pane.text.c_str(), static_cast<int>(pane.text.size()), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  };
  if (state.simple) {
    draw(state.simple_pane, pane_rect(window, state, 0));
  } else {
    for (std::size_t i = 0; i < state.panes.size(); ++i) draw(state.panes[i], pane_rect(window, state, i));
  }
  SelectObject(dc, previous_font);
}

}  // namespace status_bar_control


LRESULT CALLBACK StatusBarProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  using namespace status_bar_control;
  auto state = ControlStateFor<StatusBarState>(window, message);
  if (!state) return DefWindowProcA(window, message, wparam, lparam);
  // Its text is its first pane's (below); WM_ENABLE is left to the default procedure.
  LRESULT answer = 0;
  if (message != WM_SETTEXT && message != WM_ENABLE &&
      AnswerPlainControlMessage(window, *state, message, wparam, lparam, answer,
                                [&](HDC dc) { paint(window, *state, dc); }))
    return answer;
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      if (create && create->lpszName) state->panes[0].text = create->lpszName;
      place(window, *state);
      return 0;
    }
    // place resizes this same window, which can bring another WM_SIZE. The second pass computes
    // the same rectangle, so the exchange settles.
    case WM_SIZE:
      // The parent passes its own WM_SIZE on; the bar follows the parent's new size.
      place(window, *state);
      return 0;
    case WM_SETTEXT:
      DefWindowProcA(window, message, wparam, lparam);
      state->panes[0].text = lparam ? reinterpret_cast<const char*>(lparam) : "";
      InvalidateRect(window, nullptr, TRUE);
      return TRUE;
    case SB_SETPARTS: {
      const int* edges = reinterpret_cast<const int*>(lparam);
      if (!edges || wparam == 0 || wparam > kMaxParts) return FALSE;
      // Built aside and swapped in whole. Panes that remain keep text and type and get a new edge:
      // going from 2 parts to 4 keeps two texts and adds two empty panes.
      std::vector<Pane> panes(wparam);
      for (std::size_t i = 0; i < wparam; ++i) {
        if (i < state->panes.size()) panes[i] = state->panes[i];
        panes[i].right = edges[i];
      }
      state->panes = std::move(panes);
      InvalidateRect(window, nullptr, TRUE);
      return TRUE;
    }
    case SB_GETPARTS: {
      // Copies no more edges than the caller has room for or the bar has panes. The answer is the
      // full count, so a null array serves to ask for it.
      if (auto* edges = reinterpret_cast<int*>(lparam))
        for (std::size_t i = 0; i < std::min<std::size_t>(wparam, state->panes.size()); ++i) edges[i] = state->panes[i].right;
      return static_cast<LRESULT>(state->panes.size());
    }
    case SB_SETTEXTA: {
      // The low byte is the pane index and the bits above it carry the border type, so both come
      // out of one wparam.
      WPARAM index = wparam & 0xFF;
      Pane* pane = index == SB_SIMPLEID ? &state->simple_pane : index < state->panes.size() ? &state->panes[index] : nullptr;
      if (!pane) return FALSE;
      pane->text = lparam ? reinterpret_cast<const char*>(lparam) : "";
      pane->type = wparam & (SBT_NOBORDERS | SBT_POPOUT);
      InvalidateRect(window, nullptr, TRUE);
      return TRUE;
    }
    case SB_GETTEXTA:
    case SB_GETTEXTLENGTHA: {
      WPARAM index = wparam & 0xFF;
      if (index >= state->panes.size()) return 0;
      const Pane& pane = state->panes[index];
      // The caller's buffer holds what SB_GETTEXTLENGTH said, and its NUL.
      if (message == SB_GETTEXTA)
        if (auto* buffer = reinterpret_cast<char*>(lparam)) CopyTextOut(pane.text, buffer, pane.text.size() + 1);
      // Length in the low word, type in the high word: "Ready" with SBT_POPOUT answers 5 and
      // SBT_POPOUT.
      return MAKELONG(static_cast<WORD>(pane.text.size()), static_cast<WORD>(pane.type));
    }
    case SB_GETRECT: {
      auto* rect = reinterpret_cast<RECT*>(lparam);
      // In simple mode the index is not checked, because whatever it is the answer is the
      // whole-width pane.
      if (!rect || (!state->simple && wparam >= state->panes.size())) return FALSE;
      *rect = pane_rect(window, *state, state->simple ? 0 : wparam);
      return TRUE;
    }
    case SB_GETBORDERS: {
      auto* borders = reinterpret_cast<int*>(lparam);
      if (!borders) return FALSE;
      borders[0] = kHorizontalBorder;
      borders[1] = kVerticalBorder;
      borders[2] = kGap;
      return TRUE;
    }
    case SB_SETMINHEIGHT:
      // Stored without resizing; the new minimum counts the next time place runs, on WM_SIZE.
      state->minimum_height = static_cast<int>(wparam);
      return 0;
    case SB_SIMPLE:
      state->simple = wparam != 0;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case SB_ISSIMPLE:
      return state->simple ? TRUE : FALSE;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace platform::ui
