// Internal to the list view: its items, columns and the geometry shared by
// painting, hit testing and the messages.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/controls/control_state.h"

namespace platform::ui {

struct ListItem {
  std::vector<std::string> texts;  // [0] the item's own text, then the sub-items
  int image = 0;
  UINT state = 0;
  LPARAM param = 0;
  int indent = 0;
  bool placed = false;  // position set by LVM_SETITEMPOSITION (icon views)
  POINT position{};
};

struct ListColumn {
  int format = LVCFMT_LEFT;
  int width = 50;
  std::string text;
  int sub_item = 0;
};

struct ListViewState : ControlState {
  std::vector<ListItem> items;
  std::vector<ListColumn> columns;
  HIMAGELIST images[3] = {nullptr, nullptr, nullptr};  // LVSIL_NORMAL, LVSIL_SMALL, LVSIL_STATE
  COLORREF background = 0;
  COLORREF text_colour = 0;
  COLORREF text_background = 0;
  DWORD extended_style = 0;
  int top = 0;       // first row shown in report and list views
  int scroll_x = 0;  // horizontal scroll of the report view
  bool focused = false;
  bool clicked = false;  // the left button went down on the control
  bool right_clicked = false;
  std::size_t widest_label = 0;  // in characters, for the small-icon grid
};

// Geometry of one list view, measured once per use.
struct ListGeometry {
  DWORD view;        // LVS_ICON, LVS_REPORT, LVS_SMALLICON or LVS_LIST
  RECT client;
  int char_width;
  int char_height;
  int header_height;  // report view only
  int row_height;
  int image_width, image_height;  // of the list the view shows
  int state_width;                // width of a state image, 0 without a state list
  int cell_width, cell_height;    // icon views' grid
};

ListGeometry MeasureList(HWND window, const ListViewState& state);
// Item i's rectangle of the kind LVIR_* in client coordinates.
RECT ListItemRect(const ListViewState& state, const ListGeometry& geometry, int index, int kind);
// The item under a client point and where on it (LVHT_*); -1 when none.
int ListHitTest(const ListViewState& state, const ListGeometry& geometry, POINT point, UINT& flags, int& sub_item);
void PaintList(HWND window, ListViewState& state, HDC dc);

}  // namespace platform::ui
