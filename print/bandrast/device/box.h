// Rectangles in 64-bit coordinates, so that a coordinate plus the drawing
// offset never overflows. Right and bottom are exclusive.
#pragma once

#include <algorithm>
#include <limits>

#include "platform/records.h"

namespace bandrast {

struct Box {
  long long left = 0;
  long long top = 0;
  long long right = 0;
  long long bottom = 0;

  static Box Of(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
  Box Moved(long long dx, long long dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  Box Intersect(const Box& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
  }
  bool Empty() const { return left >= right || top >= bottom; }
  bool IsZero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool Contains(long long x, long long y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The caller's clip rectangle moved by the drawing offset. Four zeros after
// the move stand for "no clip rectangle", so a clip of four zeros moved by a
// non-zero offset clips everything away.
inline Box MovedClip(const RECT& clip, long long dx, long long dy) { return Box::Of(clip).Moved(dx, dy); }

// area cut by a moved clip rectangle, unless that rectangle is four zeros.
inline Box ClipArea(const Box& area, const Box& movedClip) {
  return movedClip.IsZero() ? area : area.Intersect(movedClip);
}

// A 64-bit coordinate held to the range of a LONG.
inline LONG ClampToLong(long long v) {
  return static_cast<LONG>(std::clamp<long long>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// A box as a RECT, each side held to the range of a LONG.
inline RECT ClampedRect(const Box& b) {
  return RECT{ClampToLong(b.left), ClampToLong(b.top), ClampToLong(b.right), ClampToLong(b.bottom)};
}

// The intersection of two rectangles; all zeros and false when it is empty.
inline bool IntersectRect(RECT& out, const RECT& a, const RECT& b) {
  out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (out.left >= out.right || out.top >= out.bottom) {
    out = {0, 0, 0, 0};
    return false;
  }
  return true;
}

}  // namespace bandrast
