// Points, sizes and rectangles with the framework's helpers.
#pragma once

#include "platform/records.h"

// Adds no data to POINT, so a pointer to it can go wherever the platform wants a POINT.
class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x0, int y0) : POINT{x0, y0} {}
  // Implicit on purpose: functions that fill a POINT can return it as a CPoint.
  CPoint(POINT p) : POINT(p) {}  // NOLINT
  // From a mouse message's lParam: low and high signed words.
  explicit CPoint(LPARAM l) : POINT{static_cast<short>(l & 0xFFFF), static_cast<short>((l >> 16) & 0xFFFF)} {}
  bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
  void Offset(int dx, int dy) {
    x += dx;
    y += dy;
  }
};

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int cx0, int cy0) : SIZE{cx0, cy0} {}
  CSize(SIZE s) : SIZE(s) {}  // NOLINT
  bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};

// The right and bottom edges lie outside the rectangle: from 10 to 30 is 20 wide, and its last
// column is 29.
class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}  // NOLINT
  CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
  // These conversions let a CRect be passed without an ampersand.
  operator LPRECT() { return this; }              // NOLINT
  operator const RECT*() const { return this; }  // NOLINT
  // Negative when the edges are reversed; nothing here normalises them.
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // Integer division drops the half: edges 10 and 15 give 12.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  // Reversed edges count as empty too.
  BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
  // Left and top are inside, right and bottom are not, so adjoining rectangles never share a
  // point.
  BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
  void SetRectEmpty() { *this = CRect(); }
  void OffsetRect(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  // Each side moves, so the width grows by twice dx: 10 to 20 inflated by 2 becomes 8 to 22.
  void InflateRect(int dx, int dy) {
    left -= dx;
    right += dx;
    top -= dy;
    bottom += dy;
  }
  // Too large a value reverses the edges: 10 to 20 deflated by 6 becomes 16 to 14, which
  // IsRectEmpty reports as empty.
  void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
  bool operator==(const CRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};
