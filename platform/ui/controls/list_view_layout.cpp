// The list view's geometry, hit testing and painting. Every character
// advances by the same width in this window system, so the label widths come
// from the character count.
#include <algorithm>

#include "platform/ui/controls/list_view_state.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace list_view_layout {

// Turns the list's state and window into pixel rectangles, and uses the same rectangles both to
// draw items and to find the one under a point. Geometry comes first: MeasureList reads the style,
// client area, font and image lists into a ListGeometry, which ListItemRect and ListHitTest then
// take as given. PaintList measures for itself and then draws background, rows and header in that
// order. Since ListHitTest and PaintList both place items through ListItemRect, a change there
// moves the picture and the clickable area together. A geometry is a snapshot and must be measured
// again after a change of size, font, style or images.
constexpr int kLabelGap = 4;
constexpr int kIconSpacingX = 75;
constexpr int kIconSpacingY = 70;

// The fallback serves a null list and also one whose size cannot be read. MeasureList sets the
// size back to zero for a null list, so for the view's own images the fallback counts only in the
// second case.
SIZE image_size(HIMAGELIST list, int fallback) {
  int width = 0, height = 0;
  if (list && ImageList_GetIconSize(list, &width, &height)) return SIZE{width, height};
  return SIZE{fallback, fallback};
}

int label_width(const ListGeometry& geometry, const std::string& text) {
  return static_cast<int>(text.size()) * geometry.char_width;
}

// Default place of item i in the icon views' grid.
POINT grid_position(const ListGeometry& geometry, int index) {
  // At least one item goes in a row, so a client area narrower than a cell does not lead to a
  // division by zero. With a client 320 wide and cells of 75 by 70, four fit in a row, and item 5
  // lands in column 1 of row 1, at (75, 70).
  int per_row = std::max(1, static_cast<int>((geometry.client.right - geometry.client.left) / geometry.cell_width));
  return POINT{(index % per_row) * geometry.cell_width, (index / per_row) * geometry.cell_height};
}

}  // namespace list_view_layout


ListGeometry MeasureList(HWND window, const ListViewState& state) {
  using namespace list_view_layout;
  ListGeometry g{};
  DWORD style = ControlStyle(window);
  g.view = style & LVS_TYPEMASK;
  GetClientRect(window, &g.client);
  // These values stand when there is no device context or its metrics cannot be read.
  g.char_width = 6;
  g.char_height = 13;
  HDC dc = GetDC(window);
  if (dc) {
    // The metrics are those of the selected font, so the control's font goes in before they are
    // read and comes out before the context is released.
    HGDIOBJ previous = SelectControlFont(dc, state);
    TEXTMETRICA metrics{};
    if (GetTextMetricsA(dc, &metrics)) {
      g.char_width = std::max<int>(1, metrics.tmAveCharWidth);
      g.char_height = std::max<int>(1, metrics.tmHeight);
    }
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
  }
  bool large = g.view == LVS_ICON;
  SIZE image = image_size(state.images[large ? LVSIL_NORMAL : LVSIL_SMALL], large ? 32 : 16);
  // Without an image list the pictures take no room at all, so labels move up to the left edge.
  if (!state.images[large ? LVSIL_NORMAL : LVSIL_SMALL]) image = SIZE{0, 0};
  g.image_width = image.cx;
  g.image_height = image.cy;
  g.state_width = state.images[LVSIL_STATE] ? image_size(state.images[LVSIL_STATE], 16).cx : 0;
  // A height of 0 means no header, and PaintList and ListHitTest rely on that. With 13-pixel text
  // the header is 21 high.
  g.header_height = (g.view == LVS_REPORT && !(style & LVS_NOCOLUMNHEADER)) ? g.char_height + 8 : 0;
  // A row is tall enough for its text, its image and its state image.
  g.row_height = std::max<int>(g.char_height + 2, image.cy);
  // The icon view places its items by cell and not by row, so state images do not matter to it
  // here.
  if (g.view != LVS_ICON && state.images[LVSIL_STATE])
    g.row_height = std::max<int>(g.row_height, image_size(state.images[LVSIL_STATE], 16).cy);
  if (large) {
    g.cell_width = kIconSpacingX;
    // A 32-pixel image with 13-pixel text needs 32 + 26 + 8 = 66, so the spacing of 70 stands; a
    // 48-pixel image needs 82 and makes the cell taller.
    g.cell_height = std::max(kIconSpacingY, static_cast<int>(image.cy + 2 * g.char_height + 8));
  } else {
    // One width serves all items, so it must fit the longest label. With 16-pixel images, no state
    // images and 10 characters of 6 pixels it is 16 + 4 + 60 + 4 = 84. widest_label is only read
    // here and has to be up to date before measuring.
    g.cell_width = g.state_width + g.image_width + kLabelGap +
                   static_cast<int>(std::max<std::size_t>(state.widest_label, 1)) * g.char_width + kLabelGap;
    g.cell_height = g.row_height;
  }
  return g;
}

// The index is not checked: it must name an existing item. Scrolling is already taken off the
// result, so an item out of view gets a rectangle outside the client area.
RECT ListItemRect(const ListViewState& state, const ListGeometry& g, int index, int kind) {
  using namespace list_view_layout;
  const ListItem& item = state.items[static_cast<std::size_t>(index)];
  RECT icon{}, label{}, state_icon{};
  if (g.view == LVS_REPORT) {
    // With a header of 21, rows of 16 and row 3 on top, item 5 starts at 21 + 2 * 16 = 53.
    int top = g.header_height + (index - state.top) * g.row_height;
    // The indent is counted in image widths, so it has no effect in a list without images.
    int left = -state.scroll_x + item.indent * g.image_width;
    int first_width = state.columns.empty() ? 0 : state.columns[0].width;
    state_icon = RECT{left, top, left + g.state_width, top + g.row_height};
    icon = RECT{state_icon.right, top, state_icon.right + g.image_width, top + g.row_height};
    // The label ends where the first column ends. When the indent and pictures already fill that
    // column, the rectangle is left without any width and no point falls in it.
    label = RECT{icon.right + (g.image_width ? 2 : 0), top, std::max(icon.right, -state.scroll_x + first_width),
                 top + g.row_height};
    // In the report view the bounds span all columns, whatever the length of the item's own label.
    if (kind == LVIR_BOUNDS) {
      int total = 0;
      for (const ListColumn& column : state.columns) total += column.width;
      return RECT{-state.scroll_x, top, -state.scroll_x + total, top + g.row_height};
    }
  } else {
    // An item without a position of its own takes the place of its index, even when items before
    // it have been moved elsewhere.
    POINT at = item.placed ? item.position : grid_position(g, index);
    // A position given in the icon view is that of the item's icon, which
    // sits centred in its cell.
    if (item.placed && g.view == LVS_ICON) at.x -= (g.cell_width - g.image_width) / 2;
    // Here top counts rows and applies to the list view alone; the two icon views are not shifted
    // by it.
    at.y -= state.top * (g.view == LVS_LIST ? g.row_height : 0);
    int text = label_width(g, item.texts.empty() ? std::string() : item.texts[0]);
    if (g.view == LVS_ICON) {
      // Halving the difference and the sum keeps the exact width although both round down: a
      // 32-pixel image in a cell of 75 runs from 21 to 53.
      icon = RECT{at.x + (g.cell_width - g.image_width) / 2, at.y + 2, at.x + (g.cell_width + g.image_width) / 2,
                  at.y + 2 + g.image_height};
      // A label longer than the cell is cut to it, so neighbours in the grid do not overlap.
      int width = std::min(text, g.cell_width - 2);
      label = RECT{at.x + (g.cell_width - width) / 2, icon.bottom + 2, at.x + (g.cell_width + width) / 2,
                   icon.bottom + 2 + g.char_height};
      state_icon = RECT{icon.left - g.state_width, icon.top, icon.left, icon.bottom};
    } else {
      state_icon = RECT{at.x, at.y, at.x + g.state_width, at.y + g.row_height};
      icon = RECT{state_icon.right, at.y, state_icon.right + g.image_width, at.y + g.row_height};
      label = RECT{icon.right + 2, at.y, icon.right + 2 + text + kLabelGap, at.y + g.row_height};
    }
    if (kind == LVIR_BOUNDS)
      return RECT{std::min(state_icon.left, std::min(icon.left, label.left)), std::min(icon.top, label.top),
                  std::max(icon.right, label.right), std::max(icon.bottom, label.bottom)};
  }
  switch (kind) {
    case LVIR_ICON:
      return icon;
    case LVIR_LABEL:
      return label;
    // An unknown kind is answered like LVIR_SELECTBOUNDS: icon and label together, without the
    // state image.
    case LVIR_SELECTBOUNDS:
    default:
      return RECT{icon.left, std::min(icon.top, label.top), label.right, std::max(icon.bottom, label.bottom)};
  }
}

int ListHitTest(const ListViewState& state, const ListGeometry& g, POINT p, UINT& flags, int& sub_item) {
  using namespace list_view_layout;
  // Right and bottom edges do not belong to a rectangle, so two rows that touch never both claim a
  // point.
  auto inside = [](const RECT& r, POINT q) { return q.x >= r.left && q.x < r.right && q.y >= r.top && q.y < r.bottom; };
  sub_item = 0;
  flags = 0;
  // Two of these can hold at once: a point past the top left corner gives LVHT_ABOVE and
  // LVHT_TOLEFT together.
  if (p.y < g.client.top) flags |= LVHT_ABOVE;
  if (p.y >= g.client.bottom) flags |= LVHT_BELOW;
  if (p.x < g.client.left) flags |= LVHT_TOLEFT;
  if (p.x >= g.client.right) flags |= LVHT_TORIGHT;
  if (flags) return -1;
  // Sets flags for the part that was hit and tells whether there was one. It judges by flags being
  // nonzero, so flags must be 0 when it is called.
  auto classify = [&](int index) -> bool {
    if (inside(ListItemRect(state, g, index, LVIR_ICON), p)) flags = LVHT_ONITEMICON;
    else if (inside(ListItemRect(state, g, index, LVIR_LABEL), p)) flags = LVHT_ONITEMLABEL;
    else if (g.state_width) {
      // ListItemRect has no kind for the state image, so its place is worked out from the icon's
      // left edge.
      RECT bounds = ListItemRect(state, g, index, LVIR_BOUNDS);
      RECT icon = ListItemRect(state, g, index, LVIR_ICON);
      RECT state_icon{icon.left - g.state_width, bounds.top, icon.left, bounds.bottom};
      if (inside(state_icon, p)) flags = LVHT_ONITEMSTATEICON;
    }
    return flags != 0;
  };
  if (g.view == LVS_REPORT) {
    if (p.y < g.header_height) {
      flags = LVHT_NOWHERE;
      return -1;
    }
    // The reverse of the row formula in ListItemRect: with a header of 21, rows of 16 and row 3 on
    // top, y = 53 gives 32 / 16 + 3 = 5.
    int index = (p.y - g.header_height) / g.row_height + state.top;
    if (index < 0 || index >= static_cast<int>(state.items.size())) {
      flags = LVHT_NOWHERE;
      return -1;
    }
    // Sub-items lie beside the first column.
    int x = -state.scroll_x;
    // After the loop x is the right edge of the last column. A point in the first column or
    // outside all of them leaves sub_item at 0.
    for (std::size_t c = 0; c < state.columns.size(); ++c) {
      if (p.x >= x && p.x < x + state.columns[c].width) sub_item = static_cast<int>(c);
      x += state.columns[c].width;
    }
    if (sub_item > 0 || p.x >= x) {
      // Beside the item, not on it: only a full-row selection counts it as a hit.
      if (state.extended_style & LVS_EX_FULLROWSELECT && p.x < x) {
        flags = LVHT_ONITEMLABEL;
        return index;
      }
      // A point on a sub-item still returns its row and column although the flags say
      // LVHT_NOWHERE, so a caller that wants the item itself must look at the flags too.
      flags = LVHT_NOWHERE;
      return sub_item > 0 ? index : -1;
    }
    // Inside the first column the point must still touch a picture or the label; the indent and
    // the space around them count as a miss.
    if (!classify(index)) flags = LVHT_NOWHERE;
    return flags == LVHT_NOWHERE ? -1 : index;
  }
  // The last item drawn is on top: search from the end.
  for (int index = static_cast<int>(state.items.size()) - 1; index >= 0; --index)
    if (classify(index)) return index;
  flags = LVHT_NOWHERE;
  return -1;
}

void PaintList(HWND window, ListViewState& state, HDC dc) {
  using namespace list_view_layout;
  ListGeometry g = MeasureList(window, state);
  // CLR_NONE stands for no colour and cannot make a brush, so the window colour takes its place.
  HBRUSH background = CreateSolidBrush(state.background == CLR_NONE ? GetSysColor(COLOR_WINDOW) : state.background);
  FillRect(dc, &g.client, background);
  DeleteObject(background);
  HGDIOBJ previous_font = SelectControlFont(dc, state);
  SetBkMode(dc, TRANSPARENT);
  bool show_selection = state.focused || (ControlStyle(window) & LVS_SHOWSELALWAYS);
  HIMAGELIST images = state.images[g.view == LVS_ICON ? LVSIL_NORMAL : LVSIL_SMALL];
  int first = 0, last = static_cast<int>(state.items.size());
  if (g.view == LVS_REPORT) {
    first = std::max(0, state.top);
    // One row more than fits is drawn, for the row cut off at the bottom: 200 pixels less a header
    // of 21, at 16 a row, gives 11 + 1 = 12.
    last = std::min(last, first + (g.client.bottom - g.header_height) / std::max(1, g.row_height) + 1);
  }
  for (int index = first; index < last; ++index) {
    const ListItem& item = state.items[static_cast<std::size_t>(index)];
    RECT icon = ListItemRect(state, g, index, LVIR_ICON);
    RECT label = ListItemRect(state, g, index, LVIR_LABEL);
    if (label.top >= g.client.bottom || label.bottom <= 0) continue;
    // These bits count the state images from 1, with 0 for none, while the image list counts from
    // 0: a state of 0x2000 draws image 1.
    UINT state_image = (item.state & LVIS_STATEIMAGEMASK) >> 12;
    if (state_image && state.images[LVSIL_STATE])
      ImageList_Draw(state.images[LVSIL_STATE], static_cast<int>(state_image) - 1, dc, icon.left - g.state_width, icon.top, ILD_NORMAL);
    if (images) ImageList_Draw(images, item.image, dc, icon.left, icon.top, ILD_NORMAL);
    bool selected = show_selection && (item.state & LVIS_SELECTED);
    if (selected) {
      RECT back = label;
      if (g.view == LVS_REPORT && (state.extended_style & LVS_EX_FULLROWSELECT))
        back.right = ListItemRect(state, g, index, LVIR_BOUNDS).right;
      FillRect(dc, &back, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : state.text_colour);
    // Both branches give a temporary string, which this reference keeps alive to the end of the
    // loop's pass.
    const std::string& text = item.texts.empty() ? std::string() : item.texts[0];
    RECT text_rect{label.left + 2, label.top, label.right, label.bottom};
    UINT centred = g.view == LVS_ICON ? DT_CENTER : DT_LEFT;
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &text_rect, centred | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (g.view != LVS_REPORT) continue;
    SetTextColor(dc, state.text_colour);
    int x = -state.scroll_x;
    for (std::size_t c = 0; c < state.columns.size(); ++c) {
      const ListColumn& column = state.columns[c];
      // The first column was drawn above with the label. An item may have fewer texts than there
      // are columns, and its remaining cells stay empty.
      if (c > 0 && c < item.texts.size()) {
        RECT cell{x + 6, label.top, x + column.width - 2, label.bottom};
        UINT align = column.format == LVCFMT_RIGHT ? DT_RIGHT : column.format == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
        DrawTextA(dc, item.texts[c].c_str(), static_cast<int>(item.texts[c].size()), &cell,
                  align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      }
      x += column.width;
    }
  }
  // The header follows the sideways scrolling of the rows but stays at the top when they scroll up
  // and down.
  if (g.header_height) {
    int x = -state.scroll_x;
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (const ListColumn& column : state.columns) {
      RECT cell{x, 0, x + column.width, g.header_height};
      FillRect(dc, &cell, GetSysColorBrush(COLOR_BTNFACE));
      DrawControlEdge(dc, cell, false);
      RECT text{cell.left + 6, cell.top, cell.right - 4, cell.bottom};
      DrawTextA(dc, column.text.c_str(), static_cast<int>(column.text.size()), &text,
                DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      x += column.width;
    }
    if (x < g.client.right) {
      RECT rest{x, 0, g.client.right, g.header_height};
      FillRect(dc, &rest, GetSysColorBrush(COLOR_BTNFACE));
      DrawControlEdge(dc, rest, false);
    }
  }
  SelectObject(dc, previous_font);
}

}  // namespace platform::ui
