// CBarMeter: the progress bar of the progress view, a static control that
// fills the part of its client area that the value covers.
#pragma once

#include "platform/framework/controls.h"

namespace statwin {

// Where the bar ends: bar and rest split the client rectangle along the
// orientation (0 left to right, 1 top to bottom, 2 right to left, 3 bottom to
// top). Answers `empty` (no bar) when minimum is not below the smaller of
// maximum and value; bar and rest are then the whole client rectangle.
struct BarSplit {
  bool empty = true;
  RECT bar{};
  RECT rest{};
};
BarSplit SplitBar(int orientation, int minimum, int maximum, int value, const RECT& client);

class CBarMeter : public CStatic {
 public:
  explicit CBarMeter(int orientation);

  void SetRange(int minimum, int maximum, BOOL redraw);
  void SetValue(int value, BOOL redraw);
  void SetBarColour(COLORREF colour, BOOL redraw);
  void SetBackColour(COLORREF colour, BOOL redraw);

  const BarSplit& Split() const { return split_; }

 protected:
  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()

 private:
  void Recompute(BOOL redraw);

  int value_ = 0;
  BOOL empty_ = TRUE;
  int maximum_ = 100;
  int minimum_ = 0;
  int orientation_ = 0;
  COLORREF bar_colour_;
  COLORREF back_colour_;
  RECT client_{};
  BarSplit split_;
};

}  // namespace statwin
