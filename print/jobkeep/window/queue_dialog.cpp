/*
 * Runs the window of a print job queue and, through its timer, the queue itself. Opening the
 * dialog builds the list, minimises the window and restores a stored layout; after that a tick
 * stops the timer, lets the queue work, refills the list if asked and arms the next tick. Button
 * handlers stop the same timer, act on the chosen jobs, refill the list and start the timer again.
 * Rows are tied to jobs by journal path, since the queue can change between refills. Once running,
 * the dialog ends when a tick finds the queue empty, not when the user asks to close it.
 */
#include "window/queue_dialog.h"

#include <algorithm>
#include <new>
#include <utility>

#include "bindings/string_catalog_module.h"
#include "platform/framework/menu.h"
#include "platform/resources.h"
#include "platform/modules.h"
#include "platform/ui/bitmaps.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/menus.h"
#include "platform/ui/window.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell.h"
#include "window/about_dialog.h"
#include "window/queue_window_ids.h"

namespace jobkeep {

namespace {

constexpr int kColumnCount = 5;
constexpr int kRowIconCount = 4;
constexpr std::size_t kDocumentNameLimit = 260;
constexpr DWORD kHelpContext = 4096;
constexpr UINT kVirtualKeyDelete = 0x2E;

}  // namespace

// The last four columns take 24, 16, 15 and 21 hundredths, 76 in all, and the first takes the rest
// with the rounding loss, so the sum is exactly the width. A width of 450 gives d = 4 and columns
// of 146, 96, 64, 60 and 84. Below 100, d is 0 and the first column gets everything.
std::vector<int> QueueColumnWidths(int width) {
  const int d = width / 100;
  return {width - 76 * d, 24 * d, 16 * d, 15 * d, 21 * d};
}

BEGIN_MESSAGE_MAP(CQueueDlg, CDialog)
  ON_WM_TIMER()
  ON_WM_SYSCOMMAND()
  ON_WM_QUERYDRAGICON()
  ON_WM_PAINT()
  ON_WM_DRAWITEM()
  ON_WM_WINDOWPOSCHANGED()
  ON_COMMAND(kCancelButton, OnCancelJobs)
  ON_COMMAND(kPauseResumeButton, OnPauseResume)
  ON_COMMAND(kRestartButton, OnRestart)
  ON_COMMAND(kHelpButton, OnHelpButton)
  ON_NOTIFY_EX(TTN_NEEDTEXT, 0, OnToolTipText)
END_MESSAGE_MAP()

CQueueDlg::CQueueDlg(CJobQueue* queue, QueueWindowPrinter printer, HMODULE resources, LayoutStore* layouts,
                     CWnd* parent)
    : CDialog(kQueueDialogTemplate, parent),
      queue_(queue),
      printer_(std::move(printer)),
      resources_(resources),
      layouts_(layouts) {}

CQueueDlg::~CQueueDlg() { images_.DeleteImageList(); }

// Returns an empty string for a missing id and cuts a text at 511 characters, as the buffer also
// holds the terminator.
std::string CQueueDlg::LoadText(UINT id) const {
  char text[512];
  const int length = LoadStringA(resources_, id, text, sizeof text);
  return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

BOOL CQueueDlg::OnInitDialog() {
  icon_ = LoadIconA(resources_, MAKEINTRESOURCEA(kWindowIcon));
  CDialog::OnInitDialog();
  try {
    InitialiseWindow();
  } catch (const std::bad_alloc&) {
    // Out of memory cancels the dialog; no tick runs and no layout is saved.
    may_save_layout_ = false;
    KillTimer(kQueueTimer);
    images_.DeleteImageList();
    EndDialog(IDCANCEL);
  }
  return TRUE;
}

void CQueueDlg::InitialiseWindow() {
  // Plain handles throughout: the framework's temporary wrappers would
  // outlive a window that is not run by the framework's idle loop.
  if (HMENU system_menu = ::GetSystemMenu(m_hWnd, FALSE)) {
    const std::string about = LoadText(kAboutMenuText);
    ::AppendMenuA(system_menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(system_menu, MF_STRING, kAboutSystemCommand, about.c_str());
  }
  SetIcon(icon_, TRUE);
  SetIcon(icon_, FALSE);
  CenterWindow();

  if (!printer_.output_name.empty()) {
    std::string caption;
    if (!printer_.printer_name.empty()) caption = printer_.printer_name + " - ";
    caption += printer_.output_name;
    SetWindowText(caption.c_str());
  }
  CreateList();
  // Tooltips after the list exists, so the list is one of the tools.
  EnableToolTips(TRUE);

  // The first dispatcher tick comes at once.
  SetTimer(kQueueTimer, 0);

  // Only the show state changes: the restored rectangle read here is written back, so the window
  // later opens where CenterWindow put it.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(&placement);
  placement.showCmd = SW_SHOWMINNOACTIVE;
  SetWindowPlacement(&placement);

  // Captured before a stored layout is applied, because Relayout computes from the dialog's
  // initial arrangement. Until this is set, Relayout returns at once, which covers the size and
  // position changes made earlier in this method.
  default_layout_ = CaptureLayout();
  std::array<BYTE, kLayoutBytes> stored{};
  if (layouts_ != nullptr && layouts_->Read(stored)) {
    // Bytes that do not decode to a layout leave the initial arrangement in place.
    if (const std::optional<QueueLayout> layout = LayoutFromBytes(stored.data(), stored.size())) ApplyLayout(*layout);
  }
  // Set last, so that notifications and moves during the set-up cannot overwrite the stored layout
  // with a half-built one.
  may_save_layout_ = true;
}

void CQueueDlg::MoveControl(int id, const RECT& rect) {
  if (HWND control = ::GetDlgItem(m_hWnd, id)) {
    ::MoveWindow(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  }
}

// Reads rcNormalPosition rather than the current rectangle, so a capture made while the window is
// minimised still records its restored place. The button ids must run on from kCancelButton
// without gaps, here and in ApplyLayout and Relayout.
QueueLayout CQueueDlg::CaptureLayout() const {
  QueueLayout layout;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(&placement);
  layout.window = placement.rcNormalPosition;
  for (int i = 0; i < kLayoutButtons; ++i) {
    if (HWND button = ::GetDlgItem(m_hWnd, kCancelButton + i)) {
      WINDOWPLACEMENT item{};
      item.length = sizeof item;
      ::GetWindowPlacement(button, &item);
      layout.buttons[static_cast<std::size_t>(i)] = item.rcNormalPosition;
    }
  }
  for (int column = 0; column < kLayoutColumns; ++column) {
    layout.columns[static_cast<std::size_t>(column)] = static_cast<DWORD>(list_.GetColumnWidth(column));
  }
  return layout;
}

void CQueueDlg::ApplyLayout(const QueueLayout& layout) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(&placement);
  placement.rcNormalPosition = layout.window;  // the show state stays minimised
  SetWindowPlacement(&placement);
  for (int i = 0; i < kLayoutButtons; ++i) {
    MoveControl(kCancelButton + i, layout.buttons[static_cast<std::size_t>(i)]);
  }
  for (int column = 0; column < kLayoutColumns; ++column) {
    // Only the low 16 bits of a stored width count: 0x00010050 sets a column of 80.
    list_.SetColumnWidth(column, static_cast<int>(layout.columns[static_cast<std::size_t>(column)] & 0xFFFF));
  }
}

void CQueueDlg::SaveLayout() {
  if (!may_save_layout_ || layouts_ == nullptr) return;
  layouts_->Write(LayoutToBytes(CaptureLayout()));
}

// The list gets the client area less two strip heights at the bottom: with a client 300 high and a
// strip 30 high it ends at 240. Without a strip it fills the whole client area.
RECT CQueueDlg::ListArea() const {
  RECT client{};
  GetClientRect(&client);
  RECT strip{};
  if (HWND bitmap_strip = ::GetDlgItem(m_hWnd, kBitmapStrip)) ::GetWindowRect(bitmap_strip, &strip);
  return RECT{client.left, client.top, client.right, client.bottom - 2 * (strip.bottom - strip.top)};
}

void CQueueDlg::OnWindowPosChanged(WINDOWPOS* position) {
  CDialog::OnWindowPosChanged(position);
  Relayout();
}

// Rearranges the controls after each change of the window's size or position. ComputeRelayout
// either asks for a larger window or supplies button positions; only the second case goes on to
// move the list and strip and save the layout.
void CQueueDlg::Relayout() {
  if (!default_layout_ || IsIconic() || list_.m_hWnd == nullptr) return;
  HWND strip = ::GetDlgItem(m_hWnd, kBitmapStrip);
  if (strip == nullptr) return;
  RECT client{};
  GetClientRect(&client);
  RECT strip_rect{};
  ::GetWindowRect(strip, &strip_rect);
  // GetWindowRect gives screen coordinates, while the relayout input and MoveWindow need them
  // relative to the client area.
  ScreenToClient(&strip_rect);
  RECT window{};
  GetWindowRect(&window);
  RelayoutInput input{&*default_layout_, client.right - client.left, strip_rect.left, window.bottom - window.top};
  const RelayoutResult result = ComputeRelayout(input);
  if (result.kind != RelayoutResult::kMoveButtons) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(&placement);
    if (result.kind == RelayoutResult::kWiden) {
      placement.rcNormalPosition.right += result.grow;
    } else {
      placement.rcNormalPosition.bottom += result.grow;
    }
    // Growing the window sends another position change, which enters Relayout again with the new
    // size. This call therefore stops here and leaves moving the controls to that one.
    SetWindowPlacement(&placement);
    return;
  }
  for (int i = 0; i < kLayoutButtons; ++i) {
    MoveControl(kCancelButton + i, result.buttons[static_cast<std::size_t>(i)]);
  }
  const RECT list_area = ListArea();
  list_.MoveWindow(&list_area);
  // The strip keeps its own left edge and width but takes the top and height of the first button,
  // so it stays in line with the button row.
  const RECT& cancel = result.buttons[0];
  ::MoveWindow(strip, strip_rect.left, cancel.top, strip_rect.right - strip_rect.left, cancel.bottom - cancel.top, TRUE);
  Invalidate();
  SaveLayout();
}

BOOL CQueueDlg::OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) {
  // Every notification carrying the list's id saves, before the base class handles it; SaveLayout
  // ignores those that come before the set-up is finished.
  if (wparam == kJobList) SaveLayout();
  return CDialog::OnNotify(wparam, lparam, result);
}

void CQueueDlg::CreateList() {
  const RECT area = ListArea();
  list_.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_NOSORTHEADER | LVS_SHOWSELALWAYS, area, this,
               kJobList);
  list_.SendMessage(WM_SETFONT, static_cast<WPARAM>(SendMessage(WM_GETFONT)), FALSE);
  // Measured after creation, so the border is not counted in the width shared among the columns.
  RECT inside{};
  list_.GetClientRect(&inside);
  const std::vector<int> widths = QueueColumnWidths(inside.right - inside.left);
  for (int column = 0; column < kColumnCount; ++column) {
    const std::string title = LoadText(kFirstColumnTitle + static_cast<UINT>(column));
    list_.InsertColumn(column, title.c_str(), LVCFMT_LEFT, widths[static_cast<std::size_t>(column)], column);
  }
  if (images_.Create(16, 16, ILC_COLOR | ILC_MASK, kRowIconCount, 0)) {
    for (int i = 0; i < kRowIconCount; ++i) {
      HICON icon = LoadIconA(resources_, MAKEINTRESOURCEA(kFirstRowIcon + static_cast<UINT>(i)));
      // Stops at the first failure instead of skipping it: image i must be icon kFirstRowIcon + i,
      // and a gap would shift all later images.
      if (icon == nullptr || images_.Add(icon) < 0) break;
    }
    list_.SetImageList(&images_, LVSIL_SMALL);
  }
}

// Refills the list from the queue and rebuilds row_paths_ alongside it, so that row_paths_[row] is
// the journal path of the job shown in that row. ChosenRows depends on this match.
void CQueueDlg::RefreshList() {
  // The chosen rows, by journal path, so the same jobs stay chosen.
  std::vector<std::string> chosen;
  for (int row = 0; row < list_.GetItemCount() && row < static_cast<int>(row_paths_.size()); ++row) {
    if (list_.GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED) != 0) chosen.push_back(row_paths_[row]);
  }
  list_.DeleteAllItems();
  row_paths_.clear();
  const int count = queue_->GetCount();
  for (int i = 0; i < count; ++i) {
    CJobQueue::RowTexts texts = queue_->GetRowTexts(i);
    if (texts.name.size() > kDocumentNameLimit) texts.name.resize(kDocumentNameLimit);
    const int row = list_.InsertItem(i, texts.name.c_str());
    // A failed insert adds no path either. If job 1 fails, job 2 lands in row 1 and its path
    // becomes row_paths_[1], so both stay in step.
    if (row < 0) continue;
    if (texts.icon != 0) {
      LVITEMA item{};
      item.mask = LVIF_IMAGE;
      item.iItem = row;
      // The queue reports a resource id, the list wants an image index: kFirstRowIcon + 2 becomes
      // 2. An id of 0 means no icon.
      item.iImage = texts.icon - static_cast<int>(kFirstRowIcon);
      list_.SetItem(&item);
    }
    list_.SetItemText(row, 1, texts.paper.c_str());
    list_.SetItemText(row, 2, texts.status.c_str());
    list_.SetItemText(row, 3, texts.progress.c_str());
    list_.SetItemText(row, 4, texts.started_at.c_str());
    const JobQueueEntry* entry = queue_->Entry(i);
    const std::string path = entry != nullptr ? entry->journal.path() : std::string();
    row_paths_.push_back(path);
    // An empty path stands for a row without an entry; it is not matched, or one such chosen row
    // would select all the others.
    if (!path.empty() && std::find(chosen.begin(), chosen.end(), path) != chosen.end()) {
      list_.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }
  }
}

// Turns chosen rows into current queue indices. With A, B and C listed and B chosen, if A has left
// the queue since, the result is {0}. A row that only has the focus counts as chosen. The flag
// tells "nothing chosen" from "chosen, but gone", which both return an empty vector.
std::vector<int> CQueueDlg::ChosenRows(bool* none_chosen) const {
  std::vector<int> indices;
  *none_chosen = true;
  for (int row = 0; row < list_.GetItemCount() && row < static_cast<int>(row_paths_.size()); ++row) {
    if (list_.GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED) == 0) continue;
    *none_chosen = false;
    // The queue may have changed since the list was filled: the row's job is found by its path.
    for (int i = 0; i < queue_->GetCount(); ++i) {
      const JobQueueEntry* entry = queue_->Entry(i);
      if (entry != nullptr && entry->journal.path() == row_paths_[row]) {
        indices.push_back(i);
        break;
      }
    }
  }
  return indices;
}

// Keeps ticks out while an action runs, which matters when it shows a message box, since that
// dispatches timer messages too. The list is refilled before ticks resume, so it shows the
// action's effect at once.
template <typename Action>
void CQueueDlg::AroundButton(Action action) {
  KillTimer(kQueueTimer);
  action();
  RefreshList();
  SetTimer(kQueueTimer, kQueueTickPeriod);
}

// With nothing chosen the operation is still called, with a count of 0 and no rows, and the queue
// decides what that means.
void CQueueDlg::ApplyChosen(const std::function<int(int, const int*)>& operation) {
  bool none_chosen = true;
  const std::vector<int> indices = ChosenRows(&none_chosen);
  if (none_chosen) {
    operation(0, nullptr);
  } else if (!indices.empty()) {
    // Chosen jobs that have left the queue meanwhile are not replaced by others.
    operation(static_cast<int>(indices.size()), indices.data());
  }
}

void CQueueDlg::OnCancelJobs() {
  AroundButton([this] { ApplyChosen([this](int n, const int* rows) { return queue_->Remove(kRemoveByUser, n, rows); }); });
}

void CQueueDlg::OnPauseResume() {
  AroundButton([this] { ApplyChosen([this](int n, const int* rows) { return queue_->TogglePause(n, rows); }); });
}

void CQueueDlg::OnRestart() {
  AroundButton([this] { queue_->RestartCurrent(); });
}

void CQueueDlg::OnHelpButton() {
  AroundButton([this] {
    CStringCatalogModule catalogue(printer_.printer_name.c_str(), nullptr);
    const char* name = catalogue.GetString(kCatalogueHelpFile);
    // Leaves only the lambda; AroundButton still refills the list and restarts the timer.
    if (name == nullptr || *name == '\0') return;
    const std::string help_file = std::string(name) + ".HLP";
    ::WinHelpA(m_hWnd, help_file.c_str(), HELP_CONTEXT, kHelpContext);
  });
}

// Does not close the dialog itself. After OK the queue is told to remove jobs, and the window goes
// away when a later tick reports kQueueEmpty; any other answer changes nothing.
void CQueueDlg::OnCancel() {
  AroundButton([this] {
    const std::string text = LoadText(kCloseConfirmText);
    const std::string caption = LoadText(kCloseConfirmCaption);
    if (MessageBox(text.c_str(), caption.c_str(), MB_OKCANCEL) == IDOK) queue_->Remove(kRemoveByUser, -1, nullptr);
  });
}

void CQueueDlg::OnTimer(UINT id) {
  if (id != kQueueTimer) {
    Default();
    return;
  }
  // Stopped before the queue works, so a slow tick cannot be followed by another that was already
  // due. It is armed again only at the end, and not at all once the queue is empty.
  KillTimer(kQueueTimer);
  Default();
  const DWORD result = queue_->OnTimer();
  if ((result & kQueueEmpty) != 0) {
    // Detached first, so the list is not left holding an image list that no longer exists.
    list_.SetImageList(nullptr, LVSIL_SMALL);
    images_.DeleteImageList();
    EndDialog(IDCANCEL);
    return;
  }
  if ((result & kRedrawList) != 0) RefreshList();
  SetTimer(kQueueTimer, pacing_.Next((result & kTickAtOnce) != 0));
}

void CQueueDlg::OnSysCommand(UINT id, LPARAM lparam) {
  // Windows uses the low four bits of a system command for itself, so all sixteen values from the
  // About id upward mean the same menu item.
  if (id >= kAboutSystemCommand && id <= kAboutSystemCommand + 15) {
    CAboutDlg about(resources_, this);
    about.DoModal();
    return;
  }
  CDialog::OnSysCommand(id, lparam);
}

void CQueueDlg::OnPaint() {
  if (!IsIconic()) {
    Default();
    return;
  }
  // Minimised: the window icon centred in the client area.
  PAINTSTRUCT paint{};
  // BeginPaint also validates the update region; without the pair with EndPaint, WM_PAINT would
  // keep coming back.
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  RECT client{};
  GetClientRect(&client);
  // Adding 1 rounds an odd remainder up: a client 37 wide with a 32 wide icon gives x = 3.
  const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  if (icon_ != nullptr) ::DrawIcon(dc, x, y, icon_);
  ::EndPaint(m_hWnd, &paint);
}

void CQueueDlg::OnDrawItem(int id, void* draw) {
  auto* item = static_cast<DRAWITEMSTRUCT*>(draw);
  // A change of focus alone goes to the default handling; only a full draw or a change of
  // selection paints the bitmap.
  if (id != static_cast<int>(kBitmapStrip) || item == nullptr || (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) == 0) {
    Default();
    return;
  }
  // Bitmap 7300 of the program's own module, centred in the control.
  HBITMAP bitmap = ::LoadBitmapA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kBitmapStripImage));
  if (bitmap == nullptr) return;
  BITMAP size{};
  ::GetObjectA(bitmap, sizeof size, &size);
  HDC memory = ::CreateCompatibleDC(item->hDC);
  // The previous object is kept to be selected back later, because a bitmap cannot be deleted
  // while a device context holds it.
  HGDIOBJ previous = ::SelectObject(memory, bitmap);
  const RECT& area = item->rcItem;
  // An area from 10 to 110 with a bitmap 60 wide starts it at 30. A bitmap larger than the area
  // would start outside it.
  const int x = area.left + (area.right - area.left - size.bmWidth) / 2;
  const int y = area.top + (area.bottom - area.top - size.bmHeight) / 2;
  ::BitBlt(item->hDC, x, y, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY);
  ::SelectObject(memory, previous);
  ::DeleteDC(memory);
  ::DeleteObject(bitmap);
}

HCURSOR CQueueDlg::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(icon_); }

// The Delete key is posted as the Cancel button's command, so it takes the same path through
// OnCancelJobs. Returning TRUE ends the key message here, before the focused control sees it.
BOOL CQueueDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == kVirtualKeyDelete) {
    PostMessage(WM_COMMAND, kCancelButton, 0);
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

BOOL CQueueDlg::OnToolTipText(UINT, NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<TOOLTIPTEXTA*>(header);
  UINT_PTR id = header->idFrom;
  // With this flag idFrom holds a window handle, not a control id, and must be translated before
  // the comparisons below.
  if ((info->uFlags & TTF_IDISHWND) != 0) id = static_cast<UINT_PTR>(::GetDlgCtrlID(reinterpret_cast<HWND>(id)));
  UINT text_id = 0;
  if (id == kJobList) {
    text_id = kListTooltip;
  } else if (id >= kCancelButton && id <= kHelpButton) {
    // Tooltip strings follow the order of the button ids, right after the list's own: button
    // kCancelButton + 2 uses kListTooltip + 3.
    text_id = kListTooltip + 1 + static_cast<UINT>(id - kCancelButton);
  }
  if (text_id == 0) return FALSE;
  const std::string text = LoadText(text_id);
  // A text that does not fit the record is not shown.
  if (text.size() >= static_cast<std::size_t>(kToolTipTextCapacity)) return FALSE;
  std::copy(text.begin(), text.end(), info->szText);
  info->szText[text.size()] = '\0';
  // Points into the record itself, since the local string is gone once this returns.
  info->lpszText = info->szText;
  *result = 0;
  return TRUE;
}

}  // namespace jobkeep
