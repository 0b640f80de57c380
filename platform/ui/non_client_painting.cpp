// What the window system draws around a client area: the sizing or dialog
// frame and the caption (icon, title and buttons) of a top-level window, and
// the scroll bars of any window. Shots draw it, so that a picture shows a
// window as a person sees it on the screen.
#include <algorithm>
#include <string>

#include "platform/ui/controls/control_state.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/internal/window_internals.h"
#include "platform/ui/menus.h"
#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "platform/ui/window_shot.h"

namespace platform::ui {
namespace {

void fill(HDC dc, const RECT& rect, int colour) { FillRect(dc, &rect, GetSysColorBrush(colour)); }

void shift(RECT& rect, int dx, int dy) {
  rect.left += dx;
  rect.right += dx;
  rect.top += dy;
  rect.bottom += dy;
}

void line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

enum class Glyph { kClose, kMaximise, kMinimise, kUp, kDown, kLeft, kRight };

void draw_glyph(HDC dc, const RECT& box, Glyph glyph);

// A small raised button-face box with its glyph drawn in lines; a disabled
// button's glyph is grey over a white one set one pixel down and right.
void draw_button(HDC dc, const RECT& box, Glyph glyph, bool enabled = true) {
  fill(dc, box, COLOR_BTNFACE);
  DrawControlEdge(dc, box, false);
  if (!enabled) {
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HGDIOBJ previous = SelectObject(dc, light);
    RECT moved = box;
    shift(moved, 1, 1);
    draw_glyph(dc, moved, glyph);
    SelectObject(dc, previous);
    DeleteObject(light);
  }
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  HGDIOBJ previous = SelectObject(dc, pen);
  draw_glyph(dc, box, glyph);
  SelectObject(dc, previous);
  DeleteObject(pen);
}

// The glyph of a button in the pen selected.
void draw_glyph(HDC dc, const RECT& box, Glyph glyph) {
  const int cx = (box.left + box.right - 1) / 2, cy = (box.top + box.bottom - 1) / 2;
  const int l = box.left + 4, t = box.top + 3, r = box.right - 5, b = box.bottom - 4;
  switch (glyph) {
    case Glyph::kClose:
      for (int d = 0; d < 2; ++d) {
        line(dc, l + d, t, r + d, b + 1);
        line(dc, r - 1 + d, t, l - 1 + d, b + 1);
      }
      break;
    case Glyph::kMaximise:
      line(dc, l, t, r, t);
      line(dc, l, t + 1, r, t + 1);
      line(dc, r, t, r, b);
      line(dc, r, b, l, b);
      line(dc, l, b, l, t);
      break;
    case Glyph::kMinimise:
      line(dc, l + 1, b, r - 1, b);
      line(dc, l + 1, b - 1, r - 1, b - 1);
      break;
    case Glyph::kUp:
    case Glyph::kDown:
      for (int row = 0; row < 4; ++row) {
        const int y = glyph == Glyph::kUp ? cy - 2 + row : cy + 1 - row;
        line(dc, cx - row, y, cx + row + 1, y);
      }
      break;
    case Glyph::kLeft:
    case Glyph::kRight:
      for (int column = 0; column < 4; ++column) {
        const int x = glyph == Glyph::kLeft ? cx - 2 + column : cx + 1 - column;
        line(dc, x, cy - column, x, cy + column + 1);
      }
      break;
  }
}

// The close box looks as it works: a click on it closes the window only
// while the system menu has its close item, enabled, and the class has one.
bool close_box_enabled(HWND window) {
  auto record = LocalWindow(HandleValue(window));
  if (record && record->window_class && (record->window_class->style & CS_NOCLOSE)) return false;
  return SystemCloseEnabled(window);
}

// Frame and caption of a top-level window; `whole` in window coordinates.
void draw_frame_and_caption(HWND window, HDC dc, DWORD style, const RECT& whole) {
  int frame = 0;
  if (style & WS_THICKFRAME)
    frame = GetSystemMetrics(SM_CXFRAME);
  else if (style & WS_DLGFRAME)
    frame = GetSystemMetrics(SM_CXDLGFRAME);
  else if (style & WS_BORDER)
    frame = GetSystemMetrics(SM_CXBORDER);
  if (frame > 1) {
    for (int i = 0; i < frame; ++i) {
      const RECT ring{whole.left + i, whole.top + i, whole.right - i, whole.bottom - i};
      if (i < 2) {
        // The outer two rings are the raised edge; the rest is button face.
        HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(i == 0 ? COLOR_BTNFACE : COLOR_BTNHIGHLIGHT));
        HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(i == 0 ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW));
        HGDIOBJ previous = SelectObject(dc, light);
        MoveToEx(dc, ring.left, ring.bottom - 1, nullptr);
        LineTo(dc, ring.left, ring.top);
        LineTo(dc, ring.right - 1, ring.top);
        SelectObject(dc, dark);
        LineTo(dc, ring.right - 1, ring.bottom - 1);
        LineTo(dc, ring.left - 1, ring.bottom - 1);
        SelectObject(dc, previous);
        DeleteObject(light);
        DeleteObject(dark);
      } else {
        HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
        FrameRect(dc, &ring, face);
      }
    }
  } else if (frame == 1) {
    HBRUSH black = GetSysColorBrush(COLOR_WINDOWFRAME);
    FrameRect(dc, &whole, black);
  }
  if ((style & WS_CAPTION) != WS_CAPTION) return;
  const bool active = GetActiveWindow() == window || GetForegroundWindow() == window;
  const int height = GetSystemMetrics(SM_CYCAPTION);
  RECT band{whole.left + frame, whole.top + frame, whole.right - frame, whole.top + frame + height - 1};
  fill(dc, band, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
  fill(dc, RECT{band.left, band.bottom, band.right, band.bottom + 1}, COLOR_BTNFACE);
  int text_left = band.left + 2;
  int text_right = band.right - 2;
  if (style & WS_SYSMENU) {
    const int button_width = GetSystemMetrics(SM_CXSIZE) - 2, button_height = height - 5;
    RECT box{band.right - 2 - button_width, band.top + 2, band.right - 2, band.top + 2 + button_height};
    draw_button(dc, box, Glyph::kClose, close_box_enabled(window));
    text_right = box.left - 2;
    if (style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) {
      // Either box brings both; the one whose style is missing is drawn greyed.
      shift(box, -button_width - 2, 0);
      draw_button(dc, box, Glyph::kMaximise, (style & WS_MAXIMIZEBOX) != 0);
      shift(box, -button_width, 0);
      draw_button(dc, box, Glyph::kMinimise, (style & WS_MINIMIZEBOX) != 0);
      text_right = box.left - 2;
    }
    auto icon = reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_SMALL, 0));
    if (!icon) icon = reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_BIG, 0));
    if (icon) {
      const int side = GetSystemMetrics(SM_CXSMICON);
      DrawIconEx(dc, band.left + 1, band.top + (band.bottom - band.top - side) / 2, icon, side, side, 0, nullptr,
                 DI_NORMAL);
      text_left = band.left + side + 3;
    }
  }
  char title[256] = {};
  const int length = GetWindowTextA(window, title, sizeof title);
  if (length <= 0 || text_right <= text_left) return;
  HGDIOBJ previous_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  RECT text{text_left, band.top, text_right, band.bottom};
  DrawTextA(dc, title, length, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, previous_font);
}

// One window scroll bar: arrows at both ends, the track and the thumb.
void draw_scroll_bar(HWND window, HDC dc, int bar, POINT origin) {
  ScrollBarParts parts;
  if (!WindowScrollBarParts(window, bar, parts)) return;
  const bool vertical = bar == SB_VERT;
  RECT whole = parts.bar;
  shift(whole, -origin.x, -origin.y);
  auto span = [&](int from, int to) {
    return vertical ? RECT{whole.left, whole.top + from, whole.right, whole.top + to}
                    : RECT{whole.left + from, whole.top, whole.left + to, whole.bottom};
  };
  HBRUSH track = CreateSolidBrush(RGB(224, 224, 224));
  const RECT track_rect = span(parts.arrow, parts.length - parts.arrow);
  FillRect(dc, &track_rect, track);
  DeleteObject(track);
  draw_button(dc, span(0, parts.arrow), vertical ? Glyph::kUp : Glyph::kLeft);
  draw_button(dc, span(parts.length - parts.arrow, parts.length), vertical ? Glyph::kDown : Glyph::kRight);
  if (parts.thumb > 0 && !parts.disabled) {
    const RECT thumb = span(parts.thumb_start, parts.thumb_start + parts.thumb);
    fill(dc, thumb, COLOR_BTNFACE);
    DrawControlEdge(dc, thumb, false);
  }
}

}  // namespace

void PaintNonClientArea(HWND window) {
  if (!IsWindowVisible(window)) return;
  const auto style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  const bool top_level = !(style & WS_CHILD);
  const bool bars = (style & (WS_HSCROLL | WS_VSCROLL)) != 0;
  if (!top_level && !bars) return;
  RECT screen{};
  if (!GetWindowRect(window, &screen)) return;
  HDC dc = GetWindowDC(window);
  if (!dc) return;
  if (top_level) {
    draw_frame_and_caption(window, dc, style, RECT{0, 0, screen.right - screen.left, screen.bottom - screen.top});
  }
  const POINT origin{screen.left, screen.top};
  if (style & WS_VSCROLL) draw_scroll_bar(window, dc, SB_VERT, origin);
  if (style & WS_HSCROLL) draw_scroll_bar(window, dc, SB_HORZ, origin);
  RECT client{};
  if ((style & WS_VSCROLL) && (style & WS_HSCROLL) && ClientScreenRect(HandleValue(window), client)) {
    // The corner between the two bars.
    RECT corner{client.right, client.bottom, client.right + GetSystemMetrics(SM_CXVSCROLL),
                client.bottom + GetSystemMetrics(SM_CYHSCROLL)};
    shift(corner, -origin.x, -origin.y);
    fill(dc, corner, COLOR_BTNFACE);
  }
  ReleaseDC(window, dc);
}

}  // namespace platform::ui
