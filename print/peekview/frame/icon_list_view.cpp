/*
 * Keeps one list item per received page and carries the user's print choices back to the host.
 * AddPage appends an item whose parameter holds the choice, SetSelection rewrites that parameter
 * for the selected items, and ReportSelection reads it back. Positions and pages are converted
 * through PageAtListPosition and ListPositionOfPage, since a reversed job lists the highest page
 * first. The loops and conversions rely on item_count_ rather than on the control's own count, so
 * an item must enter through AddPage.
 */
#include "frame/icon_list_view.h"

#include <cstdlib>
#include <cstring>

#include "app/preview_app.h"
#include "frame/main_frame.h"
#include "frame/resource_bitmap.h"
#include "layout/list_order.h"
#include "platform/ui/messages.h"

namespace peekview {

IMPLEMENT_DYNCREATE(CIconListView, CListView)

BEGIN_MESSAGE_MAP(CIconListView, CListView)
  ON_WM_CREATE()
  ON_MESSAGE(WM_PREVIEWSHOWPAGE, OnShowPage)
  ON_NOTIFY_REFLECT(NM_DBLCLK, OnDoubleClick)
END_MESSAGE_MAP()

namespace {

constexpr UINT kPrintPicture = 150;
constexpr UINT kSkipPicture = 164;

// Adds bitmap `id` to the list; its index, or -1.
int AddPicture(CImageList& images, UINT id) {
  HBITMAP bitmap = CreateBitmapFromResource(id);
  if (bitmap == nullptr) return -1;
  const int index = ImageList_Add(images, bitmap, nullptr);
  // ImageList_Add copies the picture, so the bitmap is still owned here.
  DeleteObject(bitmap);
  return index;
}

}  // namespace

CIconListView::~CIconListView() = default;

BOOL CIconListView::PreCreateWindow(CREATESTRUCT& cs) {
  // LVS_SHOWSELALWAYS keeps the chosen items marked while another window has the focus.
  cs.style |= LVS_SMALLICON | LVS_SHOWSELALWAYS;
  return CListView::PreCreateWindow(cs);
}

int CIconListView::OnCreate(LPCREATESTRUCT cs) {
  if (CListView::OnCreate(cs) == -1) return -1;
  images_.Create(16, 16, ILC_COLOR32, 0, 1);
  return 0;
}

// Reads the page number back from the item's text, after its first blank: a label followed by "
// 12" gives 12, a text without a blank gives 0. The label IDS_PAGE_ITEM must therefore hold no
// blank itself.
int CIconListView::ItemNumber(int position) const {
  const CString text = GetListCtrl().GetItemText(position, 0);
  const char* blank = std::strchr(text, ' ');
  return blank != nullptr ? std::atoi(blank + 1) : 0;
}

void CIconListView::AddPage(int, int select) {
  CListCtrl& list = GetListCtrl();
  // The list's window may be attached after its creation message.
  if (images_.m_hImageList == nullptr) images_.Create(16, 16, ILC_COLOR32, 0, 1);
  // Each item gets a picture of its own, even if it looks like its neighbour's: SetSelection
  // replaces pictures by index, and a shared one would change on other items too.
  const int image = AddPicture(images_, select == 1 ? kPrintPicture : kSkipPicture);
  list.SetImageList(&images_, LVSIL_SMALL);
  CString label, text;
  label.LoadString(IDS_PAGE_ITEM);
  text.Format("%s %d", static_cast<LPCSTR>(label), item_count_ + 1);
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  item.iItem = item_count_;
  item.pszText = const_cast<LPSTR>(static_cast<LPCSTR>(text));
  item.iImage = image >= 0 ? image : item_count_;
  item.lParam = select == 1 ? 1 : 0;
  list.InsertItem(&item);
  // Counted before the sort, which takes item_count_ - 1 as the last position.
  ++item_count_;
  if (PreviewApp().ReverseOrder()) SortByPageNumber(0, 0, -1);
}

void CIconListView::ExchangeItems(int a, int b) {
  CListCtrl& list = GetListCtrl();
  char text_a[64] = {}, text_b[64] = {};
  LVITEMA first{}, second{};
  first.mask = second.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
  first.stateMask = second.stateMask = 0xFFFFFFFF;
  first.iItem = a;
  second.iItem = b;
  first.pszText = text_a;
  second.pszText = text_b;
  first.cchTextMax = second.cchTextMax = sizeof text_a;
  list.SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&first));
  list.SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&second));
  // Both items are read before either is written; only the positions are crossed, so text,
  // picture, parameter and state move together.
  first.iItem = b;
  second.iItem = a;
  list.SetItem(&first);
  list.SetItem(&second);
}

// Quicksort around the middle item's number, descending. With 2, 1, 3 the pivot is 1: i stops at
// position 1, j at 2, their exchange gives 2, 3, 1, and the call for positions 0 to 1 then makes
// 3, 2, 1.
void CIconListView::SortByPageNumber(int column, int first, int last) {
  if (last == -1) last = item_count_ - 1;
  if (first >= last) return;
  const int pivot = ItemNumber((first + last) / 2);
  int i = first, j = last;
  while (i <= j) {
    while (ItemNumber(i) > pivot && i < last) ++i;
    while (ItemNumber(j) < pivot && j > first) --j;
    if (i <= j) {
      if (ItemNumber(i) != ItemNumber(j)) ExchangeItems(i, j);
      ++i;
      --j;
    }
  }
  if (first < j) SortByPageNumber(column, first, j);
  if (i < last) SortByPageNumber(column, i, last);
}

LRESULT CIconListView::OnShowPage(WPARAM wparam, LPARAM) {
  CListCtrl& list = GetListCtrl();
  for (int i = 0; i < item_count_; ++i) list.SetItemState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
  const int position = ListPositionOfPage(static_cast<int>(wparam), item_count_, PreviewApp().ReverseOrder());
  if (position >= 0 && position < item_count_) {
    list.SetItemState(position, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  return 0;
}

void CIconListView::OnDoubleClick(NMHDR* header, LRESULT* result) {
  *result = 0;
  // Where the message put the cursor, in client coordinates.
  LVHITTESTINFO hit{};
  hit.pt = reinterpret_cast<const NMITEMACTIVATE*>(header)->ptAction;
  const int position = GetListCtrl().HitTest(&hit);
  if (position < 0 || (hit.flags & LVHT_ONITEM) == 0) return;
  CPreviewApp& app = PreviewApp();
  const bool reverse = app.ReverseOrder();
  const int page = PageAtListPosition(position, item_count_, reverse);
  if (page == last_shown_) return;
  app.current_page = page;
  const bool after = app.pages.PageAfter(page) != nullptr;
  const bool before = app.pages.PageBefore(page) != nullptr;
  if (app.frame != nullptr) {
    // In a reversed list the next item is the page before, so the two answers swap places.
    app.frame->SetNextAvailable(reverse ? before : after);
    app.frame->SetPreviousAvailable(reverse ? after : before);
    app.frame->SendMessage(WM_PREVIEWSHOWPAGE, static_cast<WPARAM>(page));
  }
  last_shown_ = page;
}

void CIconListView::SetSelection(int select) {
  CListCtrl& list = GetListCtrl();
  HBITMAP picture = CreateBitmapFromResource(select == 1 ? kPrintPicture : kSkipPicture);
  for (int i = list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = list.GetNextItem(i, LVNI_SELECTED)) {
    LVITEMA item{};
    item.mask = LVIF_IMAGE | LVIF_PARAM;
    item.iItem = i;
    list.SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // The picture index stays as read; just the parameter is written, and the picture behind the
    // index is replaced below.
    item.mask = LVIF_PARAM;
    item.lParam = select;
    list.SetItem(&item);
    if (picture != nullptr) ImageList_Replace(images_, item.iImage, picture, nullptr);
  }
  if (picture != nullptr) DeleteObject(picture);
  // Replacing a picture in the image list does not repaint the items that use it.
  list.SendMessage(LVM_REDRAWITEMS, 0, item_count_ - 1);
}

void CIconListView::ReportSelection() {
  CPreviewApp& app = PreviewApp();
  const PREVIEWCALLBACKS* callbacks = app.Callbacks();
  if (callbacks == nullptr || callbacks->PreviewSetPageSelect == nullptr) return;
  CListCtrl& list = GetListCtrl();
  const bool reverse = app.ReverseOrder();
  for (int i = 0; i < item_count_; ++i) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    list.SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    callbacks->PreviewSetPageSelect(app.Context(), PageAtListPosition(i, item_count_, reverse),
                                    item.lParam != 0 ? 1 : 0);
  }
}

}  // namespace peekview
