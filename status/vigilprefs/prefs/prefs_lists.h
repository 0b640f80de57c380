// The two list controls of the preferences dialog: the notification items
// (report view, a state image and an "on"/"off" text per row) and the picker
// of the task-bar icon (icon view, one item per icon).
#pragma once

#include <string>

#include "platform/framework/controls.h"

namespace vigilprefs {

class CNotifyItemList : public CListCtrl {
 public:
  // Row `row` shows state 0 or 1: state image and column 1 text.
  void ShowState(int row, int state);
  int RowState(int row) const;

  std::string on_text;   // string 1122
  std::string off_text;  // string 1123

 protected:
  // Space flips every selected row.
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

class CIconPickerList : public CListCtrl {
 public:
  // One item per image of the picker's image list, `chosen` selected, spread
  // evenly across the width when fewer than four fit.
  void Fill();
  // No items; the background between button face and window colour says
  // the picker is off.
  void Empty();

  int enabled = 0;
  int chosen = 0;
  int has_focus = 0;

 protected:
  // The control draws the icons; five nested squares then frame each one,
  // the chosen icon's in the highlight colour (the inner three only while
  // the picker has the focus).
  void OnPaint();
  void OnSetFocus(CWnd* previous);
  void OnKillFocus(CWnd* next);
  DECLARE_MESSAGE_MAP()
};

}  // namespace vigilprefs
