/*
 * Creates Windows' own controls as framework windows and turns method calls into control messages.
 * Owner drawing takes the opposite path: the parent's WM_DRAWITEM comes back through
 * OnChildNotify, which hands it to the virtual DrawItem. CListView is itself a list view window
 * and lends its handle to a CListCtrl. CFileDialog fills one structure in its constructor and
 * passes it to the save dialog in DoModal.
 */
#include "platform/framework/controls.h"

#include <algorithm>
#include <cstring>

#include "platform/framework/module_state.h"

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNCREATE(CListView, CView)

namespace {

// A child window's id travels in the menu argument of window creation; the detour through
// uintptr_t widens it to pointer size.
HMENU ControlId(UINT id) { return reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)); }

// An owner-drawn control gets its parent's WM_DRAWITEM back by reflection and
// draws itself; the parent then answers TRUE. False for other messages.
template <class Draw>
bool DrawReflectedItem(UINT message, LPARAM lparam, LRESULT* result, Draw&& draw) {
  // *result stays untouched for other messages, which the callers pass on to CWnd.
  if (message != WM_DRAWITEM) return false;
  draw(reinterpret_cast<LPDRAWITEMSTRUCT>(lparam));
  *result = TRUE;
  return true;
}

}  // namespace

// RECT holds edges, but window creation wants a size: 10, 10, 90, 34 becomes 80 × 24. WS_VISIBLE
// is not added, so the caller must include it where wanted.
BOOL CButton::Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "Button", caption, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, ControlId(id));
}

// Nothing is drawn unless a derived class overrides this, yet the message counts as handled.
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (DrawReflectedItem(message, lparam, result, [this](LPDRAWITEMSTRUCT item) { DrawItem(item); })) return TRUE;
  return CWnd::OnChildNotify(message, wparam, lparam, result);
}

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "Static", text, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, ControlId(id));
}

void CStatic::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CStatic::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (DrawReflectedItem(message, lparam, result, [this](LPDRAWITEMSTRUCT item) { DrawItem(item); })) return TRUE;
  return CWnd::OnChildNotify(message, wparam, lparam, result);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "Edit", nullptr, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, ControlId(id));
}

void CEdit::SetSel(int start, int end, BOOL no_scroll) {
  // Start 0 with end -1 selects the whole text. Setting the selection does not scroll, hence the
  // second message.
  SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
  if (!no_scroll) SendMessage(EM_SCROLLCARET);
}

void CEdit::GetSel(int& start, int& end) const {
  // The message's return value has only 16 bits for each position, so the full values come through
  // pointers.
  DWORD first = 0;
  DWORD last = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&first), reinterpret_cast<LPARAM>(&last));
  start = static_cast<int>(first);
  end = static_cast<int>(last);
}

BOOL CImageList::Create(int width, int height, UINT flags, int initial, int grow) {
  // An earlier list is destroyed first, so it is gone even if creating the new one fails.
  DeleteImageList();
  m_hImageList = ImageList_Create(width, height, flags, initial, grow);
  return m_hImageList != nullptr;
}

BOOL CImageList::DeleteImageList() {
  if (m_hImageList == nullptr) return FALSE;
  BOOL deleted = ImageList_Destroy(m_hImageList);
  m_hImageList = nullptr;
  return deleted;
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, WC_LISTVIEW, nullptr, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, ControlId(id));
}

int CListCtrl::InsertColumn(int column, LPCSTR heading, int format, int width, int sub_item) {
  LVCOLUMNA info{};
  info.mask = LVCF_FMT | LVCF_TEXT;
  info.fmt = format;
  info.pszText = const_cast<LPSTR>(heading);
  // -1 stands for not given: without its mask bit the control ignores the field.
  if (width != -1) {
    info.mask |= LVCF_WIDTH;
    info.cx = width;
  }
  if (sub_item != -1) {
    info.mask |= LVCF_SUBITEM;
    info.iSubItem = sub_item;
  }
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info)));
}

int CListCtrl::InsertItem(int item, LPCSTR text, int image) {
  LVITEMA info{};
  info.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0);
  info.iItem = item;
  info.pszText = const_cast<LPSTR>(text);
  info.iImage = image;
  return InsertItem(&info);
}

BOOL CListCtrl::SetItemText(int item, int sub_item, LPCSTR text) {
  LVITEMA info{};
  info.iSubItem = sub_item;
  info.pszText = const_cast<LPSTR>(text);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info)));
}

CString CListCtrl::GetItemText(int item, int sub_item) const {
  // Text beyond 1023 characters is cut off; the zeroed buffer yields an empty string when nothing
  // is written.
  char buffer[1024] = {};
  LVITEMA info{};
  info.iSubItem = sub_item;
  info.pszText = buffer;
  info.cchTextMax = static_cast<int>(sizeof buffer);
  SendMessage(LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info));
  return CString(buffer);
}

// Only bits set in mask change: state 0 with mask LVIS_SELECTED deselects. Item -1 addresses all
// items.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  LVITEMA info{};
  info.state = state;
  info.stateMask = mask;
  return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info)));
}

CImageList* CListCtrl::SetImageList(CImageList* list, int which) {
  SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
  return nullptr;  // the list view keeps no framework object of the previous list
}

BOOL CListView::PreCreateWindow(CREATESTRUCT& cs) {
  cs.lpszClass = WC_LISTVIEW;
  cs.style |= WS_CLIPSIBLINGS;
  return TRUE;
}

CListCtrl& CListView::GetListCtrl() const {
  // The handle is copied anew on each call, as the window may not have existed at an earlier one.
  list_.m_hWnd = m_hWnd;
  return list_;
}

// The control paints its own items, so the message goes to its default handling.
void CListView::OnPaint() { Default(); }

BEGIN_MESSAGE_MAP(CListView, CView)
  ON_WM_PAINT()
END_MESSAGE_MAP()

// File dialogs.

CFileDialog::CFileDialog(BOOL open, LPCSTR default_extension, LPCSTR file_name, DWORD flags, LPCSTR filter,
                         CWnd* parent)
    : open_(open), extension_(default_extension) {
  // "text|pattern|...||" becomes the NUL-separated list the dialog reads.
  if (filter != nullptr) {
    filter_ = filter;
    LPSTR buffer = filter_.GetBuffer(filter_.GetLength());
    // "Text|*.txt||" becomes Text, *.txt and an empty string, which ends the list.
    for (int i = 0; i < filter_.GetLength(); ++i) {
      if (buffer[i] == '|') buffer[i] = '\0';
    }
  }
  if (file_name != nullptr) std::strncpy(file_, file_name, sizeof file_ - 1);
  m_ofn.lStructSize = sizeof m_ofn;
  m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
  // These pointers lead into the object's own members, so it must stay in place and keep them
  // unchanged until the dialog has closed.
  m_ofn.lpstrFilter = filter != nullptr ? static_cast<LPCSTR>(filter_) : nullptr;
  m_ofn.lpstrFile = file_;
  m_ofn.nMaxFile = sizeof file_;
  m_ofn.lpstrDefExt = default_extension != nullptr ? static_cast<LPCSTR>(extension_) : nullptr;
  m_ofn.Flags = flags;
}

INT_PTR CFileDialog::DoModal() {
  if (m_ofn.hwndOwner == nullptr) {
    CWnd* main = AfxGetMainWnd();
    m_ofn.hwndOwner = main != nullptr ? main->m_hWnd : nullptr;
  }
  // Only the save dialog exists here; an open dialog is refused, not faked.
  if (open_) return IDCANCEL;
  // A failure of the dialog also comes back as IDCANCEL.
  return ::GetSaveFileNameA(&m_ofn) ? IDOK : IDCANCEL;
}

CString CFileDialog::GetFileName() const {
  CString path(file_);
  // The later separator of either kind wins: C:\out/a.txt has them at 2 and 6, so the name starts
  // at 7. Without one both searches give -1 and the whole path is returned.
  int separator = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
  return separator < 0 ? path : path.Mid(separator + 1);
}
