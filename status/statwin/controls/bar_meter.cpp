/*
 * Paints a bar whose length follows a value within a range. SplitBar does the arithmetic on plain
 * rectangles; the setters and OnSize store their input and go through Recompute, which renews the
 * cached split and may ask for a repaint. OnPaint draws from that cache, renewing it first when
 * the client area has changed.
 */
#include "controls/bar_meter.h"

#include <algorithm>

#include "platform/framework/gdi.h"
#include "platform/ui/screen.h"

namespace statwin {

BarSplit SplitBar(int orientation, int minimum, int maximum, int value, const RECT& client) {
  BarSplit split;
  split.bar = split.rest = client;
  // Past this test maximum is above minimum, so the division below cannot have a zero divisor.
  split.empty = minimum >= std::min(maximum, value);
  if (split.empty) return split;
  long long start = 0, end = 0;
  switch (orientation) {
    case 0: start = client.left, end = client.right - 1; break;
    case 1: start = client.top, end = client.bottom - 1; break;
    case 2: start = client.right - 1, end = client.left; break;
    default: start = client.bottom - 1, end = client.top; break;
  }
  // For a client 100 wide, range 0 to 100 and value 50, orientation 0 gives 0 + 50 * 99 / 100 = 49
  // and the bar covers 0 to 50, since a RECT's right edge is exclusive. Orientation 2 runs from 99
  // down to 0: 99 - 49 = 50, so the bar covers 50 to 100.
  const long long position =
      start + (static_cast<long long>(value) - minimum) * (end - start) / (static_cast<long long>(maximum) - minimum);
  const LONG at = static_cast<LONG>(position);
  switch (orientation) {
    case 0: split.bar.right = split.rest.left = at + 1; break;
    case 1: split.bar.bottom = split.rest.top = at + 1; break;
    case 2: split.bar.left = split.rest.right = at; break;
    default: split.bar.top = split.rest.bottom = at; break;
  }
  return split;
}

BEGIN_MESSAGE_MAP(CBarMeter, CStatic)
  ON_WM_PAINT()
  ON_WM_SIZE()
END_MESSAGE_MAP()

CBarMeter::CBarMeter(int orientation)
    : orientation_(orientation), bar_colour_(GetSysColor(COLOR_WINDOWTEXT)), back_colour_(GetSysColor(COLOR_WINDOW)) {}

void CBarMeter::SetRange(int minimum, int maximum, BOOL redraw) {
  minimum_ = minimum;
  maximum_ = maximum;
  Recompute(redraw);
}

void CBarMeter::SetValue(int value, BOOL redraw) {
  value_ = value;
  Recompute(redraw);
}

void CBarMeter::SetBarColour(COLORREF colour, BOOL redraw) {
  bar_colour_ = colour;
  Recompute(redraw);
}

void CBarMeter::SetBackColour(COLORREF colour, BOOL redraw) {
  back_colour_ = colour;
  Recompute(redraw);
}

void CBarMeter::Recompute(BOOL redraw) {
  split_ = SplitBar(orientation_, minimum_, maximum_, value_, client_);
  empty_ = split_.empty;
  // Setters may be called before the window exists; the split is renewed all the same. No erase is
  // asked for, because OnPaint fills the whole client area.
  if (redraw && m_hWnd != nullptr) Invalidate(FALSE);
}

void CBarMeter::OnSize(UINT type, int cx, int cy) {
  CStatic::OnSize(type, cx, cy);
  GetClientRect(&client_);
  Recompute(TRUE);
}

void CBarMeter::OnPaint() {
  CPaintDC dc(this);
  RECT client{};
  GetClientRect(&client);
  if (client.left != client_.left || client.top != client_.top || client.right != client_.right ||
      client.bottom != client_.bottom) {
    client_ = client;
    // No redraw here, as the painting under way already uses the new split.
    Recompute(FALSE);
  }
  if (empty_) {
    dc.FillSolidRect(&client_, back_colour_);
  } else {
    dc.FillSolidRect(&split_.rest, back_colour_);
    dc.FillSolidRect(&split_.bar, bar_colour_);
  }
}

}  // namespace statwin
