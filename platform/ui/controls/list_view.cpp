// The "SysListView32" class: items with sub-items, images, state images and
// states in report, icon, small-icon and list views; columns; hit testing;
// sorting by the caller's comparison; click, key and change notifications.
// Every notification may end with the control destroyed by its parent: the
// procedure then touches nothing more.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include <utility>

#include "platform/ui/controls/list_view_state.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace list_view_control {

// Each half is cast to SHORT before widening, so coordinates keep their sign: a low word of 0xFFFF
// becomes x = -1, not 65535. Negative values do arrive, since button_down captures the mouse and a
// release may fall left of or above the client area.
POINT point_from(LPARAM lparam) {
  return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lparam))),
               static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lparam)))};
}

// Takes the index as it comes from a message or a hit test, so negative values are tested before
// the unsigned comparison. Callers repeat this test after notifying the parent, because the parent
// may have removed items by then.
bool valid(const ListViewState& state, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < state.items.size();
}

// Repainting is only requested here. WM_PAINT calls update_scroll before it draws, so code that
// changes the number of items needs no scroll adjustment of its own.
void invalidate(HWND window) { InvalidateRect(window, nullptr, TRUE); }

// LVN_ITEMCHANGING (the parent may refuse) and, when allowed, the change and
// LVN_ITEMCHANGED. False when refused or when the control went away.
template <class Apply>
bool change_item(HWND window, ListViewState& state, int index, UINT changed, UINT new_state, UINT old_state,
                 Apply apply) {
  // The index must be valid on entry. Items are looked up by index again after each notification
  // instead of through a kept reference, because the parent may insert or delete items during the
  // call and the vector may then move its elements.
  NMLISTVIEW notice{};
  notice.iItem = index;
  notice.uChanged = changed;
  notice.uNewState = new_state;
  notice.uOldState = old_state;
  notice.lParam = state.items[static_cast<std::size_t>(index)].param;
  // A nonzero answer is the parent's refusal. The destroyed flag is read from the state after the
  // call, so the state object has to outlive the window while this function runs.
  if (NotifyParent(window, notice.hdr, LVN_ITEMCHANGING) != 0 || state.destroyed) return false;
  if (!valid(state, index)) return false;  // the parent changed the list meanwhile
  apply(state.items[static_cast<std::size_t>(index)]);
  invalidate(window);
  // The second notice goes out after the change is stored, so a parent that queries the item from
  // LVN_ITEMCHANGED sees the new values. True means that the control still exists, not that the
  // index is still valid, since the parent may delete the item here.
  NMLISTVIEW done = notice;
  NotifyParent(window, done.hdr, LVN_ITEMCHANGED);
  return !state.destroyed;
}

// Changes just the bits in mask and expects a valid index. With old state 3, value 0 and mask 2,
// the result is 1. False tells the caller to stop, because a change was refused, the item vanished
// or the control was destroyed.
bool set_state(HWND window, ListViewState& state, int index, UINT value, UINT mask) {
  UINT old_state = state.items[static_cast<std::size_t>(index)].state;
  UINT new_state = (old_state & ~mask) | (value & mask);
  // An unchanged state sends no notification. This also ends the recursion below quickly: the
  // nested calls only clear a bit, so they never enter either loop themselves.
  if (new_state == old_state) return true;
  // One focused item at most; one selected item in a single-selection list.
  if ((new_state & LVIS_FOCUSED) && !(old_state & LVIS_FOCUSED))
    for (int other = 0; other < static_cast<int>(state.items.size()); ++other)
      if (other != index && (state.items[static_cast<std::size_t>(other)].state & LVIS_FOCUSED))
        if (!set_state(window, state, other, 0, LVIS_FOCUSED)) return false;
  // The other items are cleared before this one is set, so a parent that refuses to let the old
  // selection go also keeps the new one from being made. The loop bound is read again on each pass
  // because the nested calls notify the parent.
  if ((new_state & LVIS_SELECTED) && !(old_state & LVIS_SELECTED) && (ControlStyle(window) & LVS_SINGLESEL))
    for (int other = 0; other < static_cast<int>(state.items.size()); ++other)
      if (other != index && (state.items[static_cast<std::size_t>(other)].state & LVIS_SELECTED))
        if (!set_state(window, state, other, 0, LVIS_SELECTED)) return false;
  // Clearing the other items may have run parent code that removed this item or altered its state,
  // so both values are computed afresh instead of reusing those from the top.
  if (!valid(state, index)) return false;
  old_state = state.items[static_cast<std::size_t>(index)].state;
  new_state = (old_state & ~mask) | (value & mask);
  return change_item(window, state, index, LVIF_STATE, new_state, old_state,
                     [&](ListItem& item) { item.state = new_state; });
}

// Keeps a running maximum of label lengths in characters. It grows with new or changed labels and
// is not lowered when one item is deleted; delete_all sets it back to 0.
void note_label(ListViewState& state, const std::string& text) {
  state.widest_label = std::max(state.widest_label, text.size());
}

int insert_item(HWND window, ListViewState& state, const LVITEMA& given) {
  // Only whole items can be inserted; a sub-item's text is given later through set_item. Failure
  // is -1 because 0 is a valid position.
  if (given.iSubItem != 0) return -1;
  ListItem item;
  // There is at least one text even when the list has no columns. Code here uses texts[0] without
  // a size check, and the column messages keep to this by never inserting or erasing at position
  // 0.
  item.texts.resize(std::max<std::size_t>(1, state.columns.size()));
  // LPSTR_TEXTCALLBACKA is a marker value and not a readable string, so it must be ruled out
  // before the pointer is copied from. Such an item gets an empty label.
  if ((given.mask & LVIF_TEXT) && given.pszText && given.pszText != LPSTR_TEXTCALLBACKA) item.texts[0] = given.pszText;
  if (given.mask & LVIF_IMAGE) item.image = given.iImage;
  if (given.mask & LVIF_PARAM) item.param = given.lParam;
  if (given.mask & LVIF_INDENT) item.indent = given.iIndent;
  if (given.mask & LVIF_STATE) item.state = given.state & given.stateMask;
  // The requested position is clamped into the list: in a list of 3 items, -5 becomes 0 and 1000
  // becomes 3, which appends.
  std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, given.iItem)), state.items.size());
  DWORD style = ControlStyle(window);
  // In a sorted list the requested position is ignored and a binary search finds the place, which
  // is only meaningful if the existing labels are already in that order. The item's text must be
  // set before this point. If both style bits are present, descending wins.
  if (style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
    bool descending = style & LVS_SORTDESCENDING;
    auto before = [&](const ListItem& a) {
      // Equal labels count as coming before the new one, so it lands after them. Inserting "pear"
      // into "apple", "Pear", "plum" in ascending order gives index 2, as case is ignored.
      int order = strcasecmp(a.texts[0].c_str(), item.texts[0].c_str());
      return descending ? order >= 0 : order <= 0;
    };
    index = static_cast<std::size_t>(std::partition_point(state.items.begin(), state.items.end(), before) -
                                     state.items.begin());
  }
  // The label is measured before the item is moved into the vector, since its text is gone from
  // the local afterwards. For the same reason the notice below reads param from the stored item.
  note_label(state, item.texts[0]);
  state.items.insert(state.items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  invalidate(window);
  NMLISTVIEW notice{};
  notice.iItem = static_cast<int>(index);
  notice.lParam = state.items[index].param;
  NotifyParent(window, notice.hdr, LVN_INSERTITEM);
  return static_cast<int>(index);
}

BOOL delete_item(HWND window, ListViewState& state, int index) {
  if (!valid(state, index)) return FALSE;
  NMLISTVIEW notice{};
  notice.iItem = index;
  notice.lParam = state.items[static_cast<std::size_t>(index)].param;
  // The parent is told while the item is still in the list, so it can still query it and release
  // what param refers to. It may also change the list or destroy the control, hence the second
  // check before erasing.
  NotifyParent(window, notice.hdr, LVN_DELETEITEM);
  if (state.destroyed || !valid(state, index)) return FALSE;
  state.items.erase(state.items.begin() + index);
  invalidate(window);
  return TRUE;
}

BOOL delete_all(HWND window, ListViewState& state) {
  NMLISTVIEW notice{};
  notice.iItem = -1;
  // A parent that answers TRUE needs no LVN_DELETEITEM for each item.
  bool quiet = NotifyParent(window, notice.hdr, LVN_DELETEALLITEMS) != 0;
  if (state.destroyed) return FALSE;
  if (!quiet) {
    // Going from the last item down keeps the remaining indices meaningful if the parent deletes
    // items while it is being notified; an index that has fallen off the end is skipped.
    for (int index = static_cast<int>(state.items.size()) - 1; index >= 0; --index) {
      if (!valid(state, index)) continue;
      NMLISTVIEW one{};
      one.iItem = index;
      one.lParam = state.items[static_cast<std::size_t>(index)].param;
      NotifyParent(window, one.hdr, LVN_DELETEITEM);
      if (state.destroyed) return FALSE;
    }
  }
  // The items stay in place until the notifications are over, then go in one step. The scroll
  // position and label width are reset with them, as both describe items that no longer exist.
  state.items.clear();
  state.top = 0;
  state.widest_label = 0;
  invalidate(window);
  return TRUE;
}

// Fills only the fields named in the mask and leaves the rest of the structure alone. Text past
// the item's stored texts reads as empty, because an item may hold fewer texts than there are
// columns.
LRESULT get_item(const ListViewState& state, LVITEMA* out) {
  if (!out || !valid(state, out->iItem)) return FALSE;
  const ListItem& item = state.items[static_cast<std::size_t>(out->iItem)];
  if (out->mask & LVIF_TEXT) {
    std::size_t sub = static_cast<std::size_t>(std::max(0, out->iSubItem));
    static const std::string empty;
    const std::string& text = sub < item.texts.size() ? item.texts[sub] : empty;
    if (out->pszText && out->cchTextMax > 0)
      CopyTextOut(text, out->pszText, static_cast<std::size_t>(out->cchTextMax));
  }
  // Image, param, indent and state belong to the item as a whole, so a request for a sub-item gets
  // text alone. The state is limited to the bits in stateMask.
  if (out->iSubItem == 0) {
    if (out->mask & LVIF_IMAGE) out->iImage = item.image;
    if (out->mask & LVIF_PARAM) out->lParam = item.param;
    if (out->mask & LVIF_INDENT) out->iIndent = item.indent;
    if (out->mask & LVIF_STATE) out->state = item.state & out->stateMask;
  }
  return TRUE;
}

LRESULT set_item(HWND window, ListViewState& state, const LVITEMA* given) {
  if (!given || !valid(state, given->iItem)) return FALSE;
  int index = given->iItem;
  // A sub-item needs an existing column. With three columns, 0 to 2 are accepted; with none, only
  // 0 is.
  if (given->iSubItem < 0 || (given->iSubItem > 0 && static_cast<std::size_t>(given->iSubItem) >= std::max<std::size_t>(1, state.columns.size())))
    return FALSE;
  if (given->iSubItem > 0) {
    // Sub-items store nothing but text. A request without LVIF_TEXT therefore succeeds with no
    // effect, and the text is written directly, without the notifications that change_item sends.
    if (!(given->mask & LVIF_TEXT)) return TRUE;
    std::string text = given->pszText && given->pszText != LPSTR_TEXTCALLBACKA ? given->pszText : "";
    auto& texts = state.items[static_cast<std::size_t>(index)].texts;
    // Columns added after the item was inserted do not lengthen its texts in every case, so the
    // vector is grown on the first write to a later column, with empty strings in between.
    if (texts.size() <= static_cast<std::size_t>(given->iSubItem)) texts.resize(static_cast<std::size_t>(given->iSubItem) + 1);
    texts[static_cast<std::size_t>(given->iSubItem)] = std::move(text);
    invalidate(window);
    return TRUE;
  }
  UINT changed = given->mask & (LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_INDENT);
  if (changed) {
    // The text is put into a local string before the parent is notified. A null pointer or the
    // callback marker becomes an empty label here, so the lambda below can assign it without
    // testing again.
    std::string text = (given->mask & LVIF_TEXT) && given->pszText && given->pszText != LPSTR_TEXTCALLBACKA
                           ? given->pszText
                           : "";
    UINT current = state.items[static_cast<std::size_t>(index)].state;
    if (!change_item(window, state, index, changed, current, current, [&](ListItem& item) {
          if (given->mask & LVIF_TEXT) item.texts[0] = text;
          if (given->mask & LVIF_IMAGE) item.image = given->iImage;
          if (given->mask & LVIF_PARAM) item.param = given->lParam;
          if (given->mask & LVIF_INDENT) item.indent = given->iIndent;
        }))
      return FALSE;
    if (given->mask & LVIF_TEXT) note_label(state, text);
  }
  // State does not go through the combined change above, because gaining focus or selection may
  // first require clearing other items, which set_state handles. An item can therefore get two
  // pairs of notifications from one message: first for its content, then for its state.
  if (given->mask & LVIF_STATE) return set_state(window, state, index, given->state, given->stateMask) ? TRUE : FALSE;
  return TRUE;
}

// A stable merge sort over the items' positions. The caller's comparison may
// be inconsistent (always "greater", random): whatever it answers, every
// item stays exactly once, and an item only moves before an earlier one when
// the comparison says it is smaller.
BOOL sort_items(HWND window, ListViewState& state, PFNLVCOMPARE compare, LPARAM data) {
  if (!compare) return FALSE;
  std::size_t count = state.items.size();
  // Positions are sorted instead of items, so the list stays intact until the result is accepted.
  // The params are copied first because the comparison is the caller's code and could change the
  // list while sorting runs.
  std::vector<std::size_t> order(count), scratch(count);
  std::vector<LPARAM> params(count);
  for (std::size_t i = 0; i < count; ++i) {
    order[i] = i;
    params[i] = state.items[i].param;
  }
  // Runs of length 1, 2, 4 and so on are merged until one run covers the list. Params 30, 10, 20
  // start as order 0, 1, 2, become 1, 0, 2 after the first pass and 1, 2, 0 after the second,
  // which reads 10, 20, 30.
  for (std::size_t width = 1; width < count; width *= 2) {
    for (std::size_t left = 0; left < count; left += 2 * width) {
      std::size_t middle = std::min(left + width, count), right = std::min(left + 2 * width, count);
      std::size_t i = left, j = middle, out = left;
      while (i < middle && j < right) {
        // The later item goes first only when it is strictly smaller. On a tie the earlier one is
        // taken, and that is what makes the sort stable.
        if (compare(params[order[j]], params[order[i]], data) < 0) scratch[out++] = order[j++];
        else scratch[out++] = order[i++];
        // The comparison can destroy the control, so this is tested after each call and the items
        // are left as they were.
        if (state.destroyed) return FALSE;
      }
      while (i < middle) scratch[out++] = order[i++];
      while (j < right) scratch[out++] = order[j++];
    }
    // The pass has written each position of scratch, including a leftover run without a partner,
    // so the swap makes it the input of the next pass.
    order.swap(scratch);
  }
  // The comparison may have changed the list; then the order means nothing.
  if (state.destroyed || state.items.size() != count) return FALSE;
  // Whole items are moved, so selection, focus and placement travel with their item. No change
  // notification is sent for the reordering.
  std::vector<ListItem> sorted;
  sorted.reserve(count);
  for (std::size_t position : order) sorted.push_back(std::move(state.items[position]));
  state.items.swap(sorted);
  invalidate(window);
  return TRUE;
}

// Widths are estimated as character count times char_width plus 12 pixels. With 10 characters at 7
// pixels this gives 82; the first column adds room for the image and state image. The column index
// must be valid, which column_message checks before calling.
int auto_width(HWND window, const ListViewState& state, int column, bool with_header) {
  ListGeometry g = MeasureList(window, state);
  std::size_t widest = 0;
  for (const ListItem& item : state.items)
    if (static_cast<std::size_t>(column) < item.texts.size()) widest = std::max(widest, item.texts[static_cast<std::size_t>(column)].size());
  int width = static_cast<int>(widest) * g.char_width + 12;
  if (column == 0) width += g.image_width + g.state_width;
  if (with_header) {
    width = std::max(width, static_cast<int>(state.columns[static_cast<std::size_t>(column)].text.size()) * g.char_width + 12);
    // The last column takes the rest of the width.
    if (static_cast<std::size_t>(column) + 1 == state.columns.size()) {
      // For the last column the width is raised to reach the client's right edge. With a client
      // width of 300 and earlier columns adding up to 200, it gets at least 100.
      int before = 0;
      for (int c = 0; c < column; ++c) before += state.columns[static_cast<std::size_t>(c)].width;
      width = std::max(width, static_cast<int>(g.client.right) - before);
    }
  }
  return width;
}

LRESULT column_message(HWND window, ListViewState& state, UINT message, WPARAM wparam, LPARAM lparam) {
  auto index = static_cast<int>(wparam);
  // Computed once for the messages that address an existing column. LVM_INSERTCOLUMNA does not use
  // it, because a position at or past the end is valid there and means appending.
  bool exists = index >= 0 && static_cast<std::size_t>(index) < state.columns.size();
  switch (message) {
    case LVM_INSERTCOLUMNA: {
      const auto* given = reinterpret_cast<const LVCOLUMNA*>(lparam);
      if (!given || index < 0) return -1;
      ListColumn column;
      if (given->mask & LVCF_FMT) column.format = given->fmt & 3;
      if (given->mask & LVCF_WIDTH) column.width = std::max(0, given->cx);
      if ((given->mask & LVCF_TEXT) && given->pszText) column.text = given->pszText;
      std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(index), state.columns.size());
      // Without LVCF_SUBITEM the column takes the position where it was actually inserted, after
      // clamping, and not the index that was asked for.
      column.sub_item = (given->mask & LVCF_SUBITEM) ? given->iSubItem : static_cast<int>(at);
      // Inserting at 1 turns an item's texts "a", "x" into "a", "", "x", so "x" stays under its
      // own column. Items with fewer texts than the position are left alone, as missing texts read
      // as empty anyway.
      state.columns.insert(state.columns.begin() + static_cast<std::ptrdiff_t>(at), column);
      // Items' sub-item texts follow the columns (the first column stays the item's own text).
      if (at > 0)
        for (ListItem& item : state.items)
          if (item.texts.size() >= at) item.texts.insert(item.texts.begin() + static_cast<std::ptrdiff_t>(at), std::string());
      invalidate(window);
      return static_cast<LRESULT>(at);
    }
    case LVM_DELETECOLUMN:
      if (!exists) return FALSE;
      state.columns.erase(state.columns.begin() + index);
      // Deleting the first column leaves the items' texts untouched, because texts[0] is the
      // item's label and has to remain. For later columns, only items long enough to have that
      // text lose it.
      if (index > 0)
        for (ListItem& item : state.items)
          if (item.texts.size() > static_cast<std::size_t>(index)) item.texts.erase(item.texts.begin() + index);
      invalidate(window);
      return TRUE;
    case LVM_GETCOLUMNA: {
      auto* out = reinterpret_cast<LVCOLUMNA*>(lparam);
      if (!exists || !out) return FALSE;
      const ListColumn& column = state.columns[static_cast<std::size_t>(index)];
      if (out->mask & LVCF_FMT) out->fmt = column.format;
      if (out->mask & LVCF_WIDTH) out->cx = column.width;
      if ((out->mask & LVCF_TEXT) && out->pszText && out->cchTextMax > 0)
        CopyTextOut(column.text, out->pszText, static_cast<std::size_t>(out->cchTextMax));
      if (out->mask & LVCF_SUBITEM) out->iSubItem = column.sub_item;
      return TRUE;
    }
    case LVM_SETCOLUMNA: {
      const auto* given = reinterpret_cast<const LVCOLUMNA*>(lparam);
      if (!exists || !given) return FALSE;
      ListColumn& column = state.columns[static_cast<std::size_t>(index)];
      if (given->mask & LVCF_FMT) column.format = given->fmt & 3;
      if (given->mask & LVCF_WIDTH) column.width = std::max(0, given->cx);
      if ((given->mask & LVCF_TEXT) && given->pszText) column.text = given->pszText;
      invalidate(window);
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
      return exists ? state.columns[static_cast<std::size_t>(index)].width : 0;
    case LVM_SETCOLUMNWIDTH: {
      if (!exists) return FALSE;
      // The low word is read as signed so that the negative codes LVSCW_AUTOSIZE and
      // LVSCW_AUTOSIZE_USEHEADER survive; they are replaced by a measured width. Other negative
      // widths end up as 0.
      auto width = static_cast<int>(static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lparam))));
      if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER)
        width = auto_width(window, state, index, width == LVSCW_AUTOSIZE_USEHEADER);
      state.columns[static_cast<std::size_t>(index)].width = std::max(0, width);
      invalidate(window);
      return TRUE;
    }
    default:
      return 0;
  }
}

// The search starts after the given item, so -1 includes the first one. Only the selected and
// focused flags are examined: if both are given an item must have both, and if neither is given
// the next item is returned. The result is -1 when none matches.
int next_item(const ListViewState& state, int start, LPARAM flags) {
  for (int index = std::max(-1, start) + 1; index < static_cast<int>(state.items.size()); ++index) {
    UINT item_state = state.items[static_cast<std::size_t>(index)].state;
    if ((flags & LVNI_SELECTED) && !(item_state & LVIS_SELECTED)) continue;
    if ((flags & LVNI_FOCUSED) && !(item_state & LVIS_FOCUSED)) continue;
    return index;
  }
  return -1;
}

// A click on the item (or on nothing): selection as a user makes it.
bool click_select(HWND window, ListViewState& state, int hit, bool control, bool shift) {
  // A click on empty space clears the selection but leaves the focus where it is. With Control
  // held nothing changes.
  if (hit < 0) {
    if (control) return true;
    for (int index = 0; index < static_cast<int>(state.items.size()); ++index)
      if (valid(state, index) && (state.items[static_cast<std::size_t>(index)].state & LVIS_SELECTED))
        if (!set_state(window, state, index, 0, LVIS_SELECTED)) return false;
    return true;
  }
  bool single = ControlStyle(window) & LVS_SINGLESEL;
  // Control toggles only the clicked item, moves the focus to it and leaves the rest of the
  // selection alone. A single-selection list skips this and treats the click as a plain one.
  if (control && !single) {
    UINT selected = state.items[static_cast<std::size_t>(hit)].state & LVIS_SELECTED;
    return set_state(window, state, hit, (selected ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  // The focused item is the fixed end of a Shift range. With focus on 5 and a click on 2, items 2
  // to 5 are selected and the others cleared. It is read before the loop because the focus moves
  // to the clicked item at the end.
  int anchor = next_item(state, -1, LVNI_FOCUSED);
  for (int index = 0; index < static_cast<int>(state.items.size()); ++index) {
    bool in_range = shift && !single && anchor >= 0 ? (index >= std::min(anchor, hit) && index <= std::max(anchor, hit))
                                                    : index == hit;
    if (!valid(state, index)) break;
    if (!set_state(window, state, index, in_range ? LVIS_SELECTED : 0, LVIS_SELECTED)) return false;
  }
  return valid(state, hit) && set_state(window, state, hit, LVIS_FOCUSED, LVIS_FOCUSED);
}

void notify_activate(HWND window, ListViewState& state, UINT code, POINT at) {
  // Measures and hit-tests again at the moment of sending, because earlier notifications may have
  // changed the list since the button went down. The notice is sent even when no item is hit;
  // lParam then stays 0.
  ListGeometry g = MeasureList(window, state);
  UINT flags = 0;
  int sub_item = 0;
  int hit = ListHitTest(state, g, at, flags, sub_item);
  NMITEMACTIVATE notice{};
  notice.iItem = hit;
  notice.iSubItem = sub_item;
  notice.ptAction = at;
  if (valid(state, hit)) notice.lParam = state.items[static_cast<std::size_t>(hit)].param;
  if (GetKeyState(VK_CONTROL) < 0) notice.uKeyFlags |= 0x0001;  // LVKF_CONTROL
  if (GetKeyState(VK_SHIFT) < 0) notice.uKeyFlags |= 0x0002;    // LVKF_SHIFT
  NotifyParent(window, notice.hdr, code);
}

void button_down(HWND window, ListViewState& state, LPARAM lparam, bool left) {
  // Taking the focus makes WM_SETFOCUS run, which notifies the parent, so the control may already
  // be gone when the call returns.
  SetFocus(window);
  if (state.destroyed) return;
  POINT at = point_from(lparam);
  ListGeometry g = MeasureList(window, state);
  UINT flags = 0;
  int sub_item = 0;
  // A left press in the header ends here without setting clicked, so its release sends no
  // NM_CLICK.
  if (g.header_height && at.y < g.header_height && left) {
    // Columns are walked from the scrolled left edge, each covering its left border but not its
    // right. With scroll_x 30 and widths 100 and 50, the second column covers x from 70 to 119.
    int x = -state.scroll_x;
    for (std::size_t c = 0; c < state.columns.size(); ++c) {
      if (at.x >= x && at.x < x + state.columns[c].width && !(ControlStyle(window) & LVS_NOSORTHEADER)) {
        NMLISTVIEW notice{};
        notice.iItem = -1;
        notice.iSubItem = static_cast<int>(c);
        NotifyParent(window, notice.hdr, LVN_COLUMNCLICK);
        return;
      }
      x += state.columns[c].width;
    }
    return;
  }
  int hit = ListHitTest(state, g, at, flags, sub_item);
  if (!left && hit >= 0 && (state.items[static_cast<std::size_t>(hit)].state & LVIS_SELECTED)) {
    // A right click on a selected item keeps the selection.
  } else if (!click_select(window, state, hit, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0)) {
    return;
  }
  // The press is remembered only while the control still exists. The matching button-up handler
  // needs this flag to send its click, and the capture brings the release here even if the pointer
  // has left the window.
  if (state.destroyed) return;
  (left ? state.clicked : state.right_clicked) = true;
  SetCapture(window);
}

void key_down(HWND window, ListViewState& state, WPARAM key) {
  NMLVKEYDOWN notice{};
  notice.wVKey = static_cast<WORD>(key);
  // The parent hears of the key before the control acts on it, even in an empty list. The focus is
  // looked up afterwards, so changes the parent makes in response are taken into account.
  NotifyParent(window, notice.hdr, LVN_KEYDOWN);
  if (state.destroyed || state.items.empty()) return;
  int focus = next_item(state, -1, LVNI_FOCUSED);
  int target = focus;
  DWORD view = ControlStyle(window) & LVS_TYPEMASK;
  // Report and list views move with Up and Down, icon views with Left and Right. With nothing
  // focused, focus is -1, and a forward or backward key then leads to item 0.
  bool vertical = view == LVS_REPORT || view == LVS_LIST;
  if ((key == static_cast<WPARAM>(VK_DOWN) && vertical) || (key == static_cast<WPARAM>(VK_RIGHT) && !vertical))
    target = std::min(focus + 1, static_cast<int>(state.items.size()) - 1);
  else if ((key == static_cast<WPARAM>(VK_UP) && vertical) || (key == static_cast<WPARAM>(VK_LEFT) && !vertical))
    target = std::max(focus - 1, 0);
  else if (key == static_cast<WPARAM>(VK_RETURN)) {
    NMHDR enter{};
    NotifyParent(window, enter, NM_RETURN);
    return;
  } else
    return;
  if (target < 0) target = 0;
  // Moving by key selects as a plain click would, and Shift extends the range from the focused
  // item. Control is passed as false, so it does not toggle while moving.
  click_select(window, state, target, false, GetKeyState(VK_SHIFT) < 0);
}

void update_scroll(HWND window, ListViewState& state) {
  if ((ControlStyle(window) & LVS_NOSCROLL) || (ControlStyle(window) & LVS_TYPEMASK) != LVS_REPORT) return;
  ListGeometry g = MeasureList(window, state);
  // Only rows that fit completely count, and at least one is assumed so that the limits below stay
  // sensible in a very small window.
  int per_page = std::max(1, static_cast<int>((g.client.bottom - g.header_height) / g.row_height));
  int count = static_cast<int>(state.items.size());
  // The last allowed top row still fills the page: 20 items at 5 per page give a maximum of 15.
  // The scroll range is then 0 to 19 with a page of 5. If everything fits, range and page are both
  // 0.
  state.top = std::clamp(state.top, 0, std::max(0, count - per_page));
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, count > per_page ? count - 1 : 0,
                  count > per_page ? static_cast<UINT>(per_page) : 0U, state.top, 0};
  SetScrollInfo(window, SB_VERT, &info, FALSE);
}

}  // namespace list_view_control


LRESULT CALLBACK ListViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  using namespace list_view_control;
  // The state is fetched for each message, and without one the message gets default handling only.
  auto state = ControlStateFor<ListViewState>(window, message);
  if (!state) return DefWindowProcA(window, message, wparam, lparam);
  switch (message) {
    case WM_NCCREATE:
      state->background = GetSysColor(COLOR_WINDOW);
      state->text_colour = GetSysColor(COLOR_WINDOWTEXT);
      state->text_background = GetSysColor(COLOR_WINDOW);
      return DefWindowProcA(window, message, wparam, lparam);
    case WM_DESTROY:
      // Lists lent to the control go with it unless they are shared.
      if (!(ControlStyle(window) & LVS_SHAREIMAGELISTS))
        for (HIMAGELIST& list : state->images)
          if (list) ImageList_Destroy(std::exchange(list, nullptr));
      return 0;
    case WM_PAINT: {
      // Runs first so that the top row is back in range before drawing, for example after items
      // were deleted. BeginPaint and EndPaint are called even without a device context, since that
      // pair marks the area as painted.
      update_scroll(window, *state);
      PAINTSTRUCT paint_info;
      HDC dc = BeginPaint(window, &paint_info);
      if (dc) PaintList(window, *state, dc);
      EndPaint(window, &paint_info);
      return 0;
    }
    case WM_ERASEBKGND:
      // Reports the background as handled, which leaves filling it to WM_PAINT and avoids a
      // separate erase before each repaint.
      return 1;
    case WM_GETDLGCODE:
      // Makes a dialog pass arrow keys and characters to the list instead of using them to move
      // between controls.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(static_cast<DWORD_PTR>(lparam))) invalidate(window);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_SETFOCUS: {
      // The flag is stored and the repaint requested before the parent is told, because nothing of
      // the control may be used after that call.
      state->focused = true;
      invalidate(window);
      NMHDR notice{};
      NotifyParent(window, notice, NM_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS: {
      state->focused = false;
      invalidate(window);
      NMHDR notice{};
      NotifyParent(window, notice, NM_KILLFOCUS);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      button_down(window, *state, lparam, message == WM_LBUTTONDOWN);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      bool& pending = message == WM_LBUTTONUP ? state->clicked : state->right_clicked;
      // A release counts only if its press was accepted by button_down. This drops releases after
      // a header click and the second release of a double click, so neither sends an extra
      // NM_CLICK.
      if (!pending) return 0;
      pending = false;
      // Releasing the capture sends a message to the window, so the destroyed flag is checked
      // again before the click is reported.
      if (GetCapture() == window) ReleaseCapture();
      if (state->destroyed) return 0;
      notify_activate(window, *state, message == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK, point_from(lparam));
      return 0;
    }
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
      notify_activate(window, *state, message == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_RDBLCLK, point_from(lparam));
      return 0;
    case WM_KEYDOWN:
      key_down(window, *state, wparam);
      return 0;
    case WM_SIZE:
      invalidate(window);
      return 0;
    case WM_VSCROLL: {
      // The new position is worked out without limits, and update_scroll brings it into range in a
      // scrolling report view. SB_BOTTOM relies on this: it asks for the item count and ends on
      // the last full page.
      int top = state->top;
      switch (LOWORD(wparam)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= std::max(1, static_cast<int>(SendMessageA(window, LVM_GETCOUNTPERPAGE, 0, 0))); break;
        case SB_PAGEDOWN: top += std::max(1, static_cast<int>(SendMessageA(window, LVM_GETCOUNTPERPAGE, 0, 0))); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: top = HIWORD(wparam); break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = static_cast<int>(state->items.size()); break;
        default: return 0;
      }
      state->top = top;
      update_scroll(window, *state);
      invalidate(window);
      return 0;
    }
    case LVM_GETBKCOLOR:
      return static_cast<LRESULT>(state->background);
    case LVM_SETBKCOLOR:
      state->background = static_cast<COLORREF>(lparam);
      invalidate(window);
      return TRUE;
    case LVM_SETTEXTCOLOR:
      state->text_colour = static_cast<COLORREF>(lparam);
      invalidate(window);
      return TRUE;
    case LVM_SETTEXTBKCOLOR:
      state->text_background = static_cast<COLORREF>(lparam);
      invalidate(window);
      return TRUE;
    case LVM_GETIMAGELIST:
      return wparam <= LVSIL_STATE ? reinterpret_cast<LRESULT>(state->images[wparam]) : 0;
    case LVM_SETIMAGELIST: {
      if (wparam > LVSIL_STATE) return 0;
      // The replaced list is handed back and not destroyed, so it is the caller's again. Only
      // lists still held at WM_DESTROY are destroyed by the control.
      HIMAGELIST previous = std::exchange(state->images[wparam], reinterpret_cast<HIMAGELIST>(lparam));
      invalidate(window);
      return reinterpret_cast<LRESULT>(previous);
    }
    case LVM_GETITEMCOUNT:
      return static_cast<LRESULT>(state->items.size());
    case LVM_GETITEMA:
      return get_item(*state, reinterpret_cast<LVITEMA*>(lparam));
    case LVM_SETITEMA:
      return set_item(window, *state, reinterpret_cast<const LVITEMA*>(lparam));
    case LVM_INSERTITEMA: {
      const auto* given = reinterpret_cast<const LVITEMA*>(lparam);
      return given ? insert_item(window, *state, *given) : -1;
    }
    case LVM_DELETEITEM:
      return delete_item(window, *state, static_cast<int>(wparam));
    case LVM_DELETEALLITEMS:
      return delete_all(window, *state);
    case LVM_GETNEXTITEM:
      return next_item(*state, static_cast<int>(wparam), lparam);
    case LVM_GETSELECTEDCOUNT: {
      LRESULT count = 0;
      for (const ListItem& item : state->items) count += (item.state & LVIS_SELECTED) ? 1 : 0;
      return count;
    }
    case LVM_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(lparam);
      auto index = static_cast<int>(wparam);
      // The rectangle's left member carries the requested part on input, so it must be checked and
      // read before the result overwrites it.
      if (!rect || !valid(*state, index) || rect->left < LVIR_BOUNDS || rect->left > LVIR_SELECTBOUNDS) return FALSE;
      *rect = ListItemRect(*state, MeasureList(window, *state), index, rect->left);
      return TRUE;
    }
    case LVM_SETITEMPOSITION: {
      auto index = static_cast<int>(wparam);
      // Free placement has no meaning in rows, so the report view refuses it. The stored position
      // takes precedence in LVM_GETITEMPOSITION until LVM_ARRANGE clears the placed flag.
      if (!valid(*state, index) || (ControlStyle(window) & LVS_TYPEMASK) == LVS_REPORT) return FALSE;
      ListItem& item = state->items[static_cast<std::size_t>(index)];
      item.placed = true;
      item.position = point_from(lparam);
      invalidate(window);
      return TRUE;
    }
    case LVM_GETITEMPOSITION: {
      auto* point = reinterpret_cast<POINT*>(lparam);
      auto index = static_cast<int>(wparam);
      if (!point || !valid(*state, index)) return FALSE;
      const ListGeometry g = MeasureList(window, *state);
      const ListItem& item = state->items[static_cast<std::size_t>(index)];
      RECT bounds = ListItemRect(*state, g, index, LVIR_BOUNDS);
      // In the icon view an item's position is its icon's, as LVM_SETITEMPOSITION takes it.
      if (g.view == LVS_ICON) bounds.left = ListItemRect(*state, g, index, LVIR_ICON).left;
      *point = item.placed ? item.position : POINT{bounds.left, bounds.top};
      return TRUE;
    }
    case LVM_ARRANGE:
      for (ListItem& item : state->items) item.placed = false;
      invalidate(window);
      return TRUE;
    case LVM_GETSTRINGWIDTHA: {
      const char* text = reinterpret_cast<const char*>(lparam);
      return text ? static_cast<LRESULT>(std::strlen(text)) * MeasureList(window, *state).char_width : 0;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lparam);
      if (!info) return -1;
      int sub_item = 0;
      info->iItem = ListHitTest(*state, MeasureList(window, *state), info->pt, info->flags, sub_item);
      if (message == LVM_SUBITEMHITTEST) info->iSubItem = sub_item;
      // LVM_HITTEST reports a hit on a later column as no item at all; LVM_SUBITEMHITTEST keeps
      // the item and tells the column.
      if (message == LVM_HITTEST && sub_item > 0) info->iItem = -1;
      return info->iItem;
    }
    case LVM_ENSUREVISIBLE: {
      auto index = static_cast<int>(wparam);
      if (!valid(*state, index)) return FALSE;
      if ((ControlStyle(window) & LVS_TYPEMASK) == LVS_REPORT) {
        // Scrolls by the least amount that shows the row. With top 0 and 10 rows per page, item 12
        // gives top 3, so rows 3 to 12 are visible; an item above the top becomes the top itself.
        int per_page = std::max(1, static_cast<int>(SendMessageA(window, LVM_GETCOUNTPERPAGE, 0, 0)));
        if (index < state->top) state->top = index;
        else if (index >= state->top + per_page) state->top = index - per_page + 1;
        update_scroll(window, *state);
        invalidate(window);
      }
      return TRUE;
    }
    case LVM_REDRAWITEMS:
    case LVM_UPDATE:
      invalidate(window);
      return TRUE;
    case LVM_GETTOPINDEX:
      return state->top;
    case LVM_GETCOUNTPERPAGE: {
      ListGeometry g = MeasureList(window, *state);
      // A partly visible row is not counted: 180 pixels below the header with rows of 17 give 10.
      // The result can be 0, which is why the senders in this procedure raise it to 1.
      if (g.view == LVS_REPORT) return std::max(0, static_cast<int>((g.client.bottom - g.header_height) / g.row_height));
      return static_cast<LRESULT>(state->items.size());
    }
    case LVM_GETITEMSTATE: {
      auto index = static_cast<int>(wparam);
      return valid(*state, index) ? static_cast<LRESULT>(state->items[static_cast<std::size_t>(index)].state & lparam) : 0;
    }
    case LVM_SETITEMSTATE: {
      const auto* given = reinterpret_cast<const LVITEMA*>(lparam);
      if (!given) return FALSE;
      auto index = static_cast<int>(static_cast<INT_PTR>(wparam));
      // Index -1 applies the change to the whole list and stops at the first refusal, leaving
      // earlier items changed. The size is read again on each pass because the parent may delete
      // items during the notifications.
      if (index == -1) {
        for (int each = 0; each < static_cast<int>(state->items.size()); ++each)
          if (!set_state(window, *state, each, given->state, given->stateMask)) return FALSE;
        return TRUE;
      }
      return valid(*state, index) && set_state(window, *state, index, given->state, given->stateMask) ? TRUE : FALSE;
    }
    case LVM_GETITEMTEXTA: {
      auto* given = reinterpret_cast<LVITEMA*>(lparam);
      auto index = static_cast<int>(wparam);
      if (!given || !valid(*state, index) || !given->pszText || given->cchTextMax <= 0) return 0;
      const ListItem& item = state->items[static_cast<std::size_t>(index)];
      std::size_t sub = static_cast<std::size_t>(std::max(0, given->iSubItem));
      return CopyTextOut(sub < item.texts.size() ? item.texts[sub] : std::string(), given->pszText,
                         static_cast<std::size_t>(given->cchTextMax));
    }
    case LVM_SETITEMTEXTA: {
      const auto* given = reinterpret_cast<const LVITEMA*>(lparam);
      if (!given) return FALSE;
      // Works on a copy because the item number comes from wparam and the mask is forced to text.
      // The caller's structure stays unchanged, and other fields it may have filled in are
      // ignored.
      LVITEMA item = *given;
      item.iItem = static_cast<int>(wparam);
      item.mask = LVIF_TEXT;
      return set_item(window, *state, &item);
    }
    case LVM_SORTITEMS:
      return sort_items(window, *state, reinterpret_cast<PFNLVCOMPARE>(lparam), static_cast<LPARAM>(wparam));
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD previous = state->extended_style;
      // A zero mask means that the whole style is replaced. Otherwise only the masked bits change:
      // previous 0x21 with mask 0x20 and value 0 gives 0x01.
      DWORD mask = wparam ? static_cast<DWORD>(wparam) : 0xFFFFFFFF;
      state->extended_style = (previous & ~mask) | (static_cast<DWORD>(lparam) & mask);
      invalidate(window);
      return static_cast<LRESULT>(previous);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return static_cast<LRESULT>(state->extended_style);
    case LVM_INSERTCOLUMNA:
    case LVM_DELETECOLUMN:
    case LVM_GETCOLUMNA:
    case LVM_SETCOLUMNA:
    case LVM_GETCOLUMNWIDTH:
    case LVM_SETCOLUMNWIDTH:
      return column_message(window, *state, message, wparam, lparam);
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace platform::ui
