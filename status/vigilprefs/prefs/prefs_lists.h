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
};

}  // namespace vigilprefs
