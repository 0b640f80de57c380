#include "prefs/prefs_lists.h"

#include "platform/ui/screen.h"

namespace vigilprefs {

namespace {
constexpr int kIconSize = 32;
}  // namespace

void CNotifyItemList::ShowState(int row, int state) {
  SetItemState(row, INDEXTOSTATEIMAGEMASK(state == 1 ? 2 : 1), LVIS_STATEIMAGEMASK);
  SetItemText(row, 1, (state == 1 ? on_text : off_text).c_str());
}

int CNotifyItemList::RowState(int row) const {
  return ((GetItemState(row, LVIS_STATEIMAGEMASK) >> 12) == 2) ? 1 : 0;
}

void CIconPickerList::Fill() {
  SetBkColor(GetSysColor(COLOR_WINDOW));
  DeleteAllItems();
  const HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, LVSIL_NORMAL));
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
  const auto average = [](BYTE a, BYTE b) { return static_cast<BYTE>((a + b) / 2); };
  SetBkColor(RGB(average(GetRValue(face), GetRValue(window)), average(GetGValue(face), GetGValue(window)),
                 average(GetBValue(face), GetBValue(window))));
}

}  // namespace vigilprefs
