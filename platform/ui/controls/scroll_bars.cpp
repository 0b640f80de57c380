// The scroll bars of a window (WS_HSCROLL, WS_VSCROLL): range, page,
// position and thumb position, kept with the window. A bar shows while its
// range exceeds its page; showing or hiding it changes the window's style and
// so its client area.
#include <algorithm>

#include "platform/last_error.h"
#include "platform/ui/controls/control_state.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/internal/window_internals.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"
#include "platform/ui/painting.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace window_scroll_bars {

// Runs with the bar of a window of this process under the state lock; false
// (with the last error) for no such window or bar.
template <class Action>
bool with_bar(HWND window, int bar, Action action) {
  // The bar is used as an array index below, so SB_BOTH must be split into two calls by the
  // caller.
  if (bar != SB_HORZ && bar != SB_VERT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto record = LocalWindow(HandleValue(window));
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // The action runs with the lock held, so the callers here only copy or set fields in it and
  // leave style changes and repaints until it has returned.
  std::lock_guard guard(State().lock);
  action(record->scroll_bars[bar]);
  return true;
}

void clamp_position(ScrollBarState& bar) {
  // The last position is the one that shows the final page: a range of 0 to 99 with a page of 10
  // stops at 90. A page of 0 or 1 allows the maximum itself.
  int top = bar.maximum - std::max<int>(static_cast<int>(bar.page) - 1, 0);
  // A page longer than the range would put the upper limit below the minimum; raising it keeps the
  // limits in the order std::clamp requires.
  bar.position = std::clamp(bar.position, bar.minimum, std::max(bar.minimum, top));
}

bool has_range(const ScrollBarState& bar) {
  // Both ends count, so 0 to 9 is ten positions: a page of 10 needs no bar, a page of 9 does. The
  // wider type keeps the subtraction from overflowing at extreme ranges.
  return bar.maximum > bar.minimum && static_cast<long long>(bar.maximum) - bar.minimum + 1 > bar.page;
}

// Shows or hides the bar by the window's style; true when it changed.
bool show_bar(HWND window, int bar, bool show) {
  DWORD flag = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
  DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  DWORD wanted = show ? (style | flag) : (style & ~flag);
  // An unchanged style ends here, which saves a style change and a repaint each time an owner sets
  // its range again.
  if (wanted == style) return false;
  SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(wanted));
  InvalidateRect(window, nullptr, TRUE);
  return true;
}

}  // namespace window_scroll_bars

LRESULT ScrollBarHitTest(HWND window, POINT screen) {
  DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  RECT client;
  if (!(style & (WS_HSCROLL | WS_VSCROLL)) || !ClientScreenRect(HandleValue(window), client)) return HTNOWHERE;
  // The bars lie just outside the client area. The corner where they meet fails both tests,
  // because each bar is only as long as the client's side.
  if ((style & WS_VSCROLL) && screen.x >= client.right && screen.x < client.right + GetSystemMetrics(SM_CXVSCROLL) &&
      screen.y >= client.top && screen.y < client.bottom)
    return HTVSCROLL;
  if ((style & WS_HSCROLL) && screen.y >= client.bottom && screen.y < client.bottom + GetSystemMetrics(SM_CYHSCROLL) &&
      screen.x >= client.left && screen.x < client.right)
    return HTHSCROLL;
  return HTNOWHERE;
}

bool WindowScrollBarParts(HWND window, int bar, ScrollBarParts& parts) {
  RECT client;
  if ((bar != SB_HORZ && bar != SB_VERT) || !ClientScreenRect(HandleValue(window), client)) return false;
  ScrollBarState state;
  // The numbers are copied under the lock and the geometry is worked out from the copy afterwards.
  if (!window_scroll_bars::with_bar(window, bar, [&](ScrollBarState& kept) { state = kept; })) return false;
  // Along the bar: arrows as long as the bar is wide at both ends, the track
  // between; a bar shorter than two arrows gives each arrow half of it.
  const bool vertical = bar == SB_VERT;
  parts.bar = vertical ? RECT{client.right, client.top, client.right + GetSystemMetrics(SM_CXVSCROLL), client.bottom}
                       : RECT{client.left, client.bottom, client.right, client.bottom + GetSystemMetrics(SM_CYHSCROLL)};
  parts.length = vertical ? client.bottom - client.top : client.right - client.left;
  // With bars 16 wide, a bar 20 long gets two arrows of 10 and no track.
  parts.arrow = std::min(static_cast<int>(GetSystemMetrics(vertical ? SM_CXVSCROLL : SM_CYHSCROLL)),
                         std::max(0, parts.length / 2));
  parts.disabled = state.disabled;
  parts.position = state.position;
  int track = std::max(0, parts.length - 2 * parts.arrow);
  long long range = static_cast<long long>(state.maximum) - state.minimum + 1;
  // The thumb takes the page's share of the track: a bar 132 long with arrows of 16 has a track of
  // 100, and a page of 10 in 0 to 99 gives a thumb of 10.
  int thumb = range > 0 && state.page ? static_cast<int>(std::min<long long>(track, track * state.page / range)) : 0;
  // A long range would shrink the thumb to nothing, so it keeps 8 pixels, or the whole track if
  // that is shorter.
  parts.thumb = std::clamp(thumb, std::min(track, 8), track);
  // The number of steps the position can take. In the same example it is 90, and position 45 puts
  // the thumb at 16 + 90 * 45 / 90 = 61; position 90 puts its end at 116, against the lower arrow.
  long long movable = range - std::max<long long>(state.page, 1);
  parts.thumb_start =
      parts.arrow + (movable > 0 ? static_cast<int>((track - parts.thumb) * (state.position - state.minimum) / movable) : 0);
  return true;
}

void PressScrollBar(HWND window, LRESULT hit, POINT screen) {
  int bar = hit == HTVSCROLL ? SB_VERT : hit == HTHSCROLL ? SB_HORZ : -1;
  ScrollBarParts parts;
  if (bar < 0 || !WindowScrollBarParts(window, bar, parts) || parts.disabled) return;
  bool vertical = bar == SB_VERT;
  const int length = parts.length, arrow = parts.arrow, thumb_start = parts.thumb_start, thumb = parts.thumb;
  // Distance from the bar's start, the same origin as thumb_start. With a length of 132, arrows of
  // 16 and a thumb of 10 at 61, a press at 30 pages up, at 80 pages down and at 120 moves a line
  // down.
  int at = (vertical ? screen.y - parts.bar.top : screen.x - parts.bar.left);
  WORD request;
  if (at < arrow)
    request = SB_LINEUP;
  else if (at >= length - arrow)
    request = SB_LINEDOWN;
  else if (at < thumb_start)
    request = SB_PAGEUP;
  else if (at >= thumb_start + thumb)
    request = SB_PAGEDOWN;
  else
    request = SB_THUMBPOSITION;
  UINT message = vertical ? WM_VSCROLL : WM_HSCROLL;
  // The message has 16 bits for the position, so a larger one arrives cut off; GetScrollInfo gives
  // it in full. The cast to WORD keeps a negative position out of the higher bits.
  WPARAM position = request == SB_THUMBPOSITION ? static_cast<WPARAM>(static_cast<WORD>(parts.position)) << 16 : 0;
  SendMessageA(window, message, position | request, 0);
  // The owner may destroy the window while handling the first message.
  if (IsWindow(window)) SendMessageA(window, message, SB_ENDSCROLL, 0);
}

}  // namespace platform::ui

using namespace platform::ui;

int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw) {
  using namespace platform::ui::window_scroll_bars;
  // The older, shorter structure without nTrackPos is accepted as well.
  if (!info || (info->cbSize != sizeof(SCROLLINFO) && info->cbSize != sizeof(SCROLLINFO) - sizeof(int))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int position = 0;
  bool visible = false;
  if (!with_bar(window, bar, [&](ScrollBarState& state) {
        if (info->fMask & SIF_RANGE) {
          state.minimum = info->nMin;
          // A maximum below the minimum gives an empty range: 10 to 5 is kept as 10 to 10.
          state.maximum = std::max(info->nMin, info->nMax);
        }
        if (info->fMask & SIF_PAGE) state.page = info->nPage;
        if (info->fMask & SIF_POS) state.position = info->nPos;
        // Clamping comes after all three fields are set, so the position is held to the new range
        // and page. A call that changes only those can therefore move the position too.
        clamp_position(state);
        position = state.position;
        visible = has_range(state) || (info->fMask & SIF_DISABLENOSCROLL);
      }))
    return 0;
  // Runs after the lock is released. A call that sets only the position leaves the bar's
  // visibility alone.
  if (info->fMask & (SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL)) show_bar(window, bar, visible);
  if (redraw) InvalidateRect(window, nullptr, FALSE);
  return position;
}

BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
  using namespace platform::ui::window_scroll_bars;
  if (!info || (info->cbSize != sizeof(SCROLLINFO) && info->cbSize != sizeof(SCROLLINFO) - sizeof(int)))
    return platform::Fail(ERROR_INVALID_PARAMETER);
  bool ranged = false;
  if (!with_bar(window, bar, [&](ScrollBarState& state) {
        // The answer tells whether the bar has a range at all. The requested fields are filled in
        // either way, and FALSE for an empty range sets no error.
        ranged = state.maximum > state.minimum;
        if (info->fMask & SIF_RANGE) {
          info->nMin = state.minimum;
          info->nMax = state.maximum;
        }
        if (info->fMask & SIF_PAGE) info->nPage = state.page;
        if (info->fMask & SIF_POS) info->nPos = state.position;
        // The shorter structure ends before nTrackPos, so writing it there would go past the
        // caller's memory.
        if ((info->fMask & SIF_TRACKPOS) && info->cbSize == sizeof(SCROLLINFO)) info->nTrackPos = state.track_position;
      }))
    return FALSE;
  return ranged ? TRUE : FALSE;
}

int SetScrollPos(HWND window, int bar, int position, BOOL redraw) {
  using namespace platform::ui::window_scroll_bars;
  int previous = 0;
  if (!with_bar(window, bar, [&](ScrollBarState& state) {
        // The old position is the answer, so it is saved first. A return of 0 can mean either
        // position 0 or failure.
        previous = state.position;
        state.position = position;
        clamp_position(state);
      }))
    return 0;
  if (redraw) InvalidateRect(window, nullptr, FALSE);
  return previous;
}

int GetScrollPos(HWND window, int bar) {
  using namespace platform::ui::window_scroll_bars;
  int position = 0;
  with_bar(window, bar, [&](ScrollBarState& state) { position = state.position; });
  return position;
}

BOOL SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw) {
  using namespace platform::ui::window_scroll_bars;
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, minimum, maximum, 0, 0, 0};
  // An empty action checks the window and the bar beforehand, because a 0 from SetScrollInfo could
  // also be a valid position.
  if (!with_bar(window, bar, [](ScrollBarState&) {})) return FALSE;
  SetScrollInfo(window, bar, &info, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND window, int bar, LPINT minimum, LPINT maximum) {
  using namespace platform::ui::window_scroll_bars;
  if (!minimum || !maximum) return platform::Fail(ERROR_INVALID_PARAMETER);
  return with_bar(window, bar, [&](ScrollBarState& state) {
           *minimum = state.minimum;
           *maximum = state.maximum;
         })
             ? TRUE
             : FALSE;
}

BOOL ShowScrollBar(HWND window, int bar, BOOL show) {
  using namespace platform::ui::window_scroll_bars;
  if (!IsWindow(window)) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  if (bar == SB_BOTH) {
    show_bar(window, SB_HORZ, show);
    show_bar(window, SB_VERT, show);
    return TRUE;
  }
  // show_bar takes whatever is not SB_HORZ for the vertical bar, so other values must be stopped
  // here.
  if (bar != SB_HORZ && bar != SB_VERT) return platform::Fail(ERROR_INVALID_PARAMETER);
  // This changes the style and not the range, so a later SetScrollInfo with a range or page
  // decides the visibility anew.
  show_bar(window, bar, show);
  return TRUE;
}

BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows) {
  using namespace platform::ui::window_scroll_bars;
  // One flag covers the whole bar: ESB_DISABLE_BOTH sets it and any other value clears it.
  // PressScrollBar ignores a bar while it is set.
  bool disable = arrows == ESB_DISABLE_BOTH;
  auto set = [&](int which) {
    return with_bar(window, which, [&](ScrollBarState& state) { state.disabled = disable; });
  };
  if (bar == SB_BOTH) return set(SB_HORZ) && set(SB_VERT) ? TRUE : FALSE;
  return set(static_cast<int>(bar)) ? TRUE : FALSE;
}

BOOL ScrollWindow(HWND window, int, int, const RECT* rect, const RECT* clip) {
  using namespace platform::ui::window_scroll_bars;
  if (!IsWindow(window)) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  // No pixels are moved; the area is marked for repainting and the window draws it at its new
  // scroll position. The clip rectangle goes before the scrolled one, and with neither the whole
  // client area is repainted.
  const RECT* area = clip ? clip : rect;
  return InvalidateRect(window, area, TRUE);
}
