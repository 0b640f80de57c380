/*
 * Fills, paints and reads the dialog's two list controls. A notification row keeps its state in
 * its state image, which ShowState writes and RowState reads back, so the Space handler needs no
 * separate record. The picker builds its items from its own image list and paints its frames from
 * `chosen` and `has_focus`, so the focus handlers update the flag and then ask for a repaint.
 */
#include "prefs/prefs_lists.h"

#include "platform/framework/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/screen.h"

namespace vigilprefs {

namespace {
constexpr int kIconSize = 32;
constexpr int kSquares = 5;
// The outer squares of the chosen icon are highlighted even without the focus.
constexpr int kAlwaysHighlighted = 2;
}  // namespace

BEGIN_MESSAGE_MAP(CNotifyItemList, CListCtrl)
  ON_WM_KEYDOWN()
END_MESSAGE_MAP()

void CNotifyItemList::OnKeyDown(UINT key, UINT, UINT) {
  // The control handles the key first, so the loop below works on the selection that this leaves.
  Default();
  if (key != VK_SPACE) return;
  // Starting from -1 includes row 0, and the walk ends when no selected row follows. ShowState
  // leaves the selection alone, so flipping rows does not disturb it.
  for (int row = GetNextItem(-1, LVNI_SELECTED); row >= 0; row = GetNextItem(row, LVNI_SELECTED))
    ShowState(row, RowState(row) == 1 ? 0 : 1);
}

BEGIN_MESSAGE_MAP(CIconPickerList, CListCtrl)
  ON_WM_PAINT()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

void CIconPickerList::OnPaint() {
  // The icons must be painted before the frames, which are drawn over the result through a client
  // DC.
  Default();
  const int count = GetItemCount();
  if (count == 0) return;
  CClientDC dc(this);
  CBrush plain(GetSysColor(COLOR_WINDOW));
  CBrush highlight(GetSysColor(COLOR_HIGHLIGHT));
  for (int index = 0; index < count; ++index) {
    RECT icon{};
    // The message reads the wanted part of the item from `left` and then overwrites the whole
    // rectangle.
    icon.left = LVIR_ICON;
    if (!SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&icon))) continue;
    // Squares of 34 pixels and 1 to 4 more on each side around the 32-pixel icon.
    const int left = icon.left + (icon.right - icon.left - kIconSize) / 2;
    const int top = icon.top + (icon.bottom - icon.top - kIconSize) / 2;
    for (int square = 0; square < kSquares; ++square) {
      // With five squares and two outer ones, squares 3 and 4 count as outer.
      const bool outer = square >= kSquares - kAlwaysHighlighted;
      const bool highlighted = index == chosen && (outer || has_focus);
      // Right and bottom are exclusive: square 0 spans left - 1 to left + 33, which is 34 pixels,
      // and square 4 spans 42.
      const RECT frame{left - 1 - square, top - 1 - square, left + kIconSize + 1 + square,
                       top + kIconSize + 1 + square};
      // Squares without highlight are painted too, in the window colour, which wipes out a
      // highlight left from an earlier choice or focus.
      dc.FrameRect(&frame, highlighted ? &highlight : &plain);
    }
  }
}

void CIconPickerList::OnSetFocus(CWnd*) {
  Default();
  has_focus = 1;
  Invalidate();
}

void CIconPickerList::OnKillFocus(CWnd*) {
  Default();
  has_focus = 0;
  Invalidate();
}

void CNotifyItemList::ShowState(int row, int state) {
  // State images count from 1, so state 0 shows image 1 and state 1 shows image 2.
  SetItemState(row, INDEXTOSTATEIMAGEMASK(state == 1 ? 2 : 1), LVIS_STATEIMAGEMASK);
  SetItemText(row, 1, (state == 1 ? on_text : off_text).c_str());
}

int CNotifyItemList::RowState(int row) const {
  // The state image index starts at bit 12; a row without a state image reads as 0.
  return ((GetItemState(row, LVIS_STATEIMAGEMASK) >> 12) == 2) ? 1 : 0;
}

void CIconPickerList::Fill() {
  // Takes back the dimmed background that Empty sets.
  SetBkColor(GetSysColor(COLOR_WINDOW));
  DeleteAllItems();
  const HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, LVSIL_NORMAL));
  // Without an image list the count is 0 and the picker stays empty.
  const int count = images != nullptr ? ImageList_GetImageCount(images) : 0;
  for (int index = 0; index < count; ++index) {
    LVITEMA item{};
    item.mask = LVIF_IMAGE | LVIF_STATE;
    item.iItem = index;
    item.iImage = index;
    item.state = index == chosen ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    InsertItem(&item);
  }
  if (count > 0 && count < 4) {
    RECT client{};
    GetClientRect(&client);
    const int width = client.right - client.left;
    // The gap also stands before the first and after the last icon: three icons in a width of 200
    // give (200 - 96) / 4 = 26, so they start at 26, 84 and 142.
    const int gap = (width - kIconSize * count) / (count + 1);
    for (int index = 0; index < count; ++index) {
      const POINT place{gap + index * (kIconSize + gap), 2};
      SendMessage(LVM_SETITEMPOSITION, static_cast<WPARAM>(index),
                  MAKELONG(static_cast<WORD>(place.x), static_cast<WORD>(place.y)));
    }
    ModifyStyle(0, LVS_NOSCROLL);
  }
}

void CIconPickerList::Empty() {
  DeleteAllItems();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  // The sum is computed as int, so it cannot wrap in a byte: 192 and 255 give 223.
  const auto average = [](BYTE a, BYTE b) { return static_cast<BYTE>((a + b) / 2); };
  SetBkColor(RGB(average(GetRValue(face), GetRValue(window)), average(GetGValue(face), GetGValue(window)),
                 average(GetBValue(face), GetBValue(window))));
}

}  // namespace vigilprefs
