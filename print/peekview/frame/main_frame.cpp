/*
 * Builds the preview window, runs it as a modal loop and ends it with one answer to the host. The
 * constructor creates the window, which brings up the bars in OnCreate and the page list, page
 * view and render thread in OnCreateClient; RunPreview then holds the caller until ClosePreview
 * ends the loop. Printing, cancelling and the close confirmation all finish in ClosePreview,
 * guarded by closing_. The update handlers derive the state of buttons and menu items from members
 * such as document_started_ and the availability flags.
 */
#include "frame/main_frame.h"

#include <cstring>

#include "app/preview_app.h"
#include "frame/close_confirm_dlg.h"
#include "frame/icon_list_view.h"
#include "frame/page_view.h"
#include "platform/framework/control_bars.h"
#include "platform/sync.h"
#include "platform/ui/shell.h"

namespace peekview {

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_CLOSE()
  ON_MESSAGE(WM_PREVIEWPAGE, OnPreviewPage)
  ON_MESSAGE(WM_PREVIEWSHOWPAGE, OnShowPage)
  ON_MESSAGE(WM_PREVIEWRENDERED, OnRendered)
  ON_COMMAND(ID_FILE_PRINT, OnFilePrint)
  ON_COMMAND(ID_PREVIEW_CANCEL, OnPreviewCancel)
  ON_COMMAND(ID_VIEW_STANDARDBAR, OnViewStandardBar)
  ON_COMMAND(ID_VIEW_PRINTBAR, OnViewPrintBar)
  ON_COMMAND(ID_VIEW_PRINTAREA, OnViewPrintArea)
  ON_COMMAND(ID_ZOOM_FIT, OnZoomFit)
  ON_COMMAND(ID_ZOOM_MAX, OnZoomMax)
  ON_COMMAND(ID_ZOOM_IN, OnZoomIn)
  ON_COMMAND(ID_ZOOM_OUT, OnZoomOut)
  ON_COMMAND(ID_MODE_ZOOM, OnModeZoom)
  ON_COMMAND(ID_MODE_DRAGDROP, OnModeDragDrop)
  ON_COMMAND(ID_PAGE_NEXT, OnPageNext)
  ON_COMMAND(ID_PAGE_PREV, OnPagePrev)
  ON_COMMAND(ID_PAGE_GOTO, OnPageGoto)
  ON_COMMAND(ID_PAGE_UNSELECT, OnPageUnselect)
  ON_COMMAND(ID_PAGE_SELECT, OnPageSelect)
  ON_COMMAND(ID_PREVIEW_HELP, OnPreviewHelp)
  ON_COMMAND(ID_WATERMARK_PROPERTIES, OnWatermarkProperties)
  ON_COMMAND(ID_EDIT_UNDO, OnEditUndo)
  ON_UPDATE_COMMAND_UI(ID_WATERMARK_PROPERTIES, OnUpdateWatermarkProperties)
  ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, OnUpdateEditUndo)
  ON_UPDATE_COMMAND_UI(ID_FILE_PRINT, OnUpdateAlways)
  ON_UPDATE_COMMAND_UI(ID_PREVIEW_CANCEL, OnUpdateAlways)
  ON_UPDATE_COMMAND_UI(ID_PREVIEW_HELP, OnUpdateAlways)
  ON_UPDATE_COMMAND_UI(ID_MODE_DRAGDROP, OnUpdateAlways)
  ON_UPDATE_COMMAND_UI(ID_VIEW_STANDARDBAR, OnUpdateStandardBar)
  ON_UPDATE_COMMAND_UI(ID_VIEW_PRINTBAR, OnUpdatePrintBar)
  ON_UPDATE_COMMAND_UI(ID_VIEW_PRINTAREA, OnUpdatePrintArea)
  ON_UPDATE_COMMAND_UI(ID_ZOOM_FIT, OnUpdateDocumentStarted)
  ON_UPDATE_COMMAND_UI(ID_ZOOM_MAX, OnUpdateDocumentStarted)
  ON_UPDATE_COMMAND_UI(ID_ZOOM_IN, OnUpdateDocumentStarted)
  ON_UPDATE_COMMAND_UI(ID_ZOOM_OUT, OnUpdateDocumentStarted)
  ON_UPDATE_COMMAND_UI(ID_PAGE_GOTO, OnUpdateDocumentStarted)
  ON_UPDATE_COMMAND_UI(ID_MODE_ZOOM, OnUpdateModeZoom)
  ON_UPDATE_COMMAND_UI(ID_PAGE_NEXT, OnUpdatePageNext)
  ON_UPDATE_COMMAND_UI(ID_PAGE_PREV, OnUpdatePagePrev)
  ON_UPDATE_COMMAND_UI(ID_PAGE_UNSELECT, OnUpdatePageSelection)
  ON_UPDATE_COMMAND_UI(ID_PAGE_SELECT, OnUpdatePageSelection)
END_MESSAGE_MAP()

namespace {

CString LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace

CMainFrame::CMainFrame() {
  CString title;
  title.Format("%s -", static_cast<LPCSTR>(LoadText(IDS_TITLE)));
  // Create sends WM_CREATE before it returns, so OnCreate and OnCreateClient run inside this
  // constructor and the application's flags must be set beforehand.
  Create(nullptr, title, WS_OVERLAPPEDWINDOW, rectDefault);
}

CMainFrame::~CMainFrame() {
  if (PreviewApp().frame == this) PreviewApp().frame = nullptr;
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) { return CFrameWnd::PreCreateWindow(cs); }

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  const bool plain = (PreviewApp().flags & kPreviewNoWatermarkEditing) != 0;
  const DWORD bar_style = WS_CHILD | WS_VISIBLE | CBRS_TOP;
  const UINT print_buttons[] = {ID_FILE_PRINT, ID_PREVIEW_CANCEL};
  const UINT panes[] = {ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR};
  if (!view_bar_.Create(this, bar_style) || !view_bar_.LoadToolBar(plain ? IDR_NO_WATERMARK : IDR_MAINFRAME) ||
      !print_bar_.Create(this, bar_style) || !print_bar_.SetButtons(print_buttons, 2)) {
    return -1;
  }
  // MFC wants a button at least 7 pixels wider and 6 higher than its picture: 75 + 7 gives the 82,
  // while the picture, only 2 high, leaves most of the 25 to the caption.
  print_bar_.SetSizes(CSize(82, 25), CSize(75, 2));
  if (!status_bar_.Create(this) || !status_bar_.SetIndicators(panes, 5)) return -1;
  const DWORD extra = CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC;
  view_bar_.SetBarStyle(view_bar_.GetBarStyle() | extra);
  print_bar_.SetBarStyle(print_bar_.GetBarStyle() | extra);
  view_bar_.EnableDocking(CBRS_ALIGN_TOP);
  print_bar_.EnableDocking(CBRS_ALIGN_TOP);
  EnableDocking(CBRS_ALIGN_TOP);
  DockControlBar(&view_bar_);
  DockBarBeside(&print_bar_, &view_bar_);
  print_bar_.SetButtonText(0, LoadText(IDS_PRINT_BUTTON));
  print_bar_.SetButtonText(1, LoadText(IDS_CANCEL_BUTTON));
  // Panes 1 to 4 start 10 wide; SetPaneText later fits a pane to its text.
  for (int pane = 1; pane <= 4; ++pane) status_bar_.SetPaneInfo(pane, ID_SEPARATOR, SBPS_NORMAL, 10);
  return 0;
}

void CMainFrame::DockBarBeside(CControlBar* bar, CControlBar* left_neighbour) {
  // Without a fresh layout the neighbour's rectangle would still be the one from before it was
  // docked.
  RecalcLayout();
  CRect rect;
  left_neighbour->GetWindowRect(&rect);
  // The shifted rectangle still overlaps the neighbour's, which makes the dock bar put the new bar
  // in the same row, to its right.
  rect.OffsetRect(1, 0);
  const DWORD style = left_neighbour->GetBarStyle();
  UINT side = AFX_IDW_DOCKBAR_TOP;
  if ((style & CBRS_ALIGN_TOP) != 0) {
    side = AFX_IDW_DOCKBAR_TOP;
  } else if ((style & CBRS_ALIGN_BOTTOM) != 0) {
    side = AFX_IDW_DOCKBAR_BOTTOM;
  } else if ((style & CBRS_ALIGN_LEFT) != 0) {
    side = AFX_IDW_DOCKBAR_LEFT;
  } else if ((style & CBRS_ALIGN_RIGHT) != 0) {
    side = AFX_IDW_DOCKBAR_RIGHT;
  }
  DockControlBar(bar, side, &rect);
}

BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  if (!splitter_.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST) ||
      !splitter_.CreateView(0, 0, CRuntimeClass::FromName("CIconListView"), CSize(100, 100), context) ||
      !splitter_.CreateView(0, 1, CRuntimeClass::FromName("CPageView"), CSize(1000, 1000), context)) {
    return FALSE;
  }
  CPreviewApp& app = PreviewApp();
  // Starts suspended so that m_bAutoDelete is cleared before the thread can end. Otherwise the
  // thread object could delete itself, and ClosePreview would wait on and delete a dead pointer.
  // If no thread starts, the window opens all the same and the pointer stays null.
  app.render_thread = AfxBeginThread(RenderWorker, m_hWnd, THREAD_PRIORITY_LOWEST, 0, CREATE_SUSPENDED);
  if (app.render_thread != nullptr) {
    app.render_thread->m_bAutoDelete = FALSE;
    app.render_thread->ResumeThread();
  }
  const bool plain = (app.flags & kPreviewNoWatermarkEditing) != 0;
  if (menu_.LoadMenu(plain ? IDR_NO_WATERMARK : IDR_MAINFRAME)) SetMenu(&menu_);
  return TRUE;
}

CPageView* CMainFrame::PageView() const {
  return static_cast<CPageView*>(splitter_.m_hWnd != nullptr ? splitter_.GetPane(0, 1) : nullptr);
}

CIconListView* CMainFrame::PageList() const {
  return static_cast<CIconListView*>(splitter_.m_hWnd != nullptr ? splitter_.GetPane(0, 0) : nullptr);
}

int CMainFrame::RunPreview() {
  // ClosePreview may have run before the loop starts. EndModalLoop has no effect on a loop begun
  // later, so entering it now would leave nothing to end it.
  if (loop_ended_) return 0;
  return RunModalLoop(MLF_SHOWONIDLE);
}

// Ends the preview once, whoever asks for it; print is the answer passed to PreviewEnd, 1 from
// OnFilePrint and 0 from OnPreviewCancel. closing_ makes later calls return at once, so the host
// gets no second answer.
void CMainFrame::ClosePreview(int print) {
  if (closing_) return;
  closing_ = true;
  CPreviewApp& app = PreviewApp();
  // Set before the event, so that a worker woken by it already finds the request to quit.
  app.quit = 1;
  SetEvent(app.render_request);
  app.StopRender();
  if (app.render_thread != nullptr) {
    // The thread must be over before its object goes: the destructor closes the handle waited on
    // here. It also means that PreviewEnd is called with no render thread running.
    WaitForSingleObject(app.render_thread->m_hThread, INFINITE);
    delete app.render_thread;
    app.render_thread = nullptr;
  }
  const PREVIEWCALLBACKS* callbacks = app.Callbacks();
  if (callbacks != nullptr && callbacks->PreviewEnd != nullptr) callbacks->PreviewEnd(app.Context(), print);
  // Asking whether to print is moot once the preview has its answer.
  if (close_dialog_ != nullptr && close_dialog_->m_hWnd != nullptr) close_dialog_->EndDialog(IDCANCEL);
  loop_ended_ = true;
  EndModalLoop(0);
}

void CMainFrame::OnClose() {
  if (closing_) return;
  CCloseConfirmDlg dialog(this);
  close_dialog_ = &dialog;
  // DoModal dispatches messages, so ClosePreview can run while the question is open. It then
  // closes the dialog through close_dialog_, and the second test of closing_ drops the answer,
  // which is no longer wanted.
  const INT_PTR answer = dialog.DoModal();
  close_dialog_ = nullptr;
  if (closing_) return;
  if (answer == IDOK) {
    OnFilePrint();
  } else {
    ClosePreview(0);
  }
}

void CMainFrame::OnFilePrint() {
  if (closing_) return;
  CPreviewApp& app = PreviewApp();
  char names[kPreviewNamesSize] = {};
  app.GetNames(names);
  // Page choices and a changed watermark go out before ClosePreview, whose PreviewEnd call gives
  // the host its final answer. With no page received both are skipped, yet the answer is still 1.
  if (app.PagesReceived() >= 1) {
    if (PageList() != nullptr) PageList()->ReportSelection();
    if (watermark_changed_ != 0) HandOverWatermark(names);
  }
  ClosePreview(1);
}

void CMainFrame::OnPreviewCancel() { ClosePreview(0); }

void CMainFrame::OnPreviewHelp() {
  char names[kPreviewNamesSize] = {};
  if (PreviewApp().GetNames(names) == 0) return;
  char help_file[261] = {};
  // 260 bytes go into 261 zeroed ones: the name stays terminated even if it fills its field.
  std::memcpy(help_file, names + kPreviewHelpNameOffset, 260);
  ::WinHelpA(m_hWnd, help_file, HELP_CONTEXT, 0x1100);
}

void CMainFrame::OnViewStandardBar() { ShowControlBar(&view_bar_, !view_bar_.IsWindowVisible(), FALSE); }

void CMainFrame::OnViewPrintBar() { ShowControlBar(&print_bar_, !print_bar_.IsWindowVisible(), FALSE); }

LRESULT CMainFrame::OnRendered(WPARAM, LPARAM) {
  if (PageView() != nullptr) PageView()->Invalidate(TRUE);
  status_bar_.Invalidate(TRUE);
  return 0;
}

void CMainFrame::SetViewButton(UINT id, UINT message, BOOL on) {
  // Toolbar messages such as TB_ENABLEBUTTON take the command id in wParam and the state in the
  // low word of lParam.
  view_bar_.SendMessage(message, id, MAKELONG(on ? 1 : 0, 0));
}

void CMainFrame::DisableViewButtons() {
  const UINT ids[] = {ID_FILE_PRINT, ID_ZOOM_FIT, ID_VIEW_PRINTAREA, ID_MODE_ZOOM, ID_ZOOM_MAX, ID_PAGE_NEXT,
                      ID_PAGE_PREV};
  for (UINT id : ids) SetViewButton(id, TB_ENABLEBUTTON, FALSE);
  if ((PreviewApp().flags & kPreviewNoWatermarkEditing) == 0) {
    SetViewButton(ID_WATERMARK_PROPERTIES, TB_ENABLEBUTTON, FALSE);
    SetViewButton(ID_EDIT_UNDO, TB_ENABLEBUTTON, FALSE);
  }
  SetViewButton(ID_MODE_DRAGDROP, TB_ENABLEBUTTON, FALSE);
}

void CMainFrame::EnableViewButtons() {
  // The page buttons and undo are disabled above but not enabled here; OnUpdatePageNext and
  // OnUpdatePagePrev decide the page buttons from the availability flags.
  const UINT ids[] = {ID_FILE_PRINT, ID_ZOOM_FIT, ID_VIEW_PRINTAREA, ID_MODE_ZOOM, ID_ZOOM_MAX, ID_MODE_DRAGDROP};
  for (UINT id : ids) SetViewButton(id, TB_ENABLEBUTTON, TRUE);
  char names[kPreviewNamesSize] = {};
  const int named = PreviewApp().GetNames(names);
  if (WatermarkEditable() && named != 0) SetViewButton(ID_WATERMARK_PROPERTIES, TB_ENABLEBUTTON, TRUE);
}

int CMainFrame::StatusTextWidth(LPCSTR text) {
  CWnd* view = PageView();
  // Measured in the page view's device context, or the frame's while there is no view; without a
  // context the width is 0.
  CWnd* measured = view != nullptr ? view : this;
  CDC* dc = measured->GetDC();
  if (dc == nullptr) return 0;
  const int width = dc->GetTextExtent(text, static_cast<int>(std::strlen(text))).cx;
  measured->ReleaseDC(dc);
  return width;
}

void CMainFrame::SetPaneText(int pane, LPCSTR text) {
  status_bar_.SetPaneInfo(pane, ID_SEPARATOR, SBPS_NORMAL, StatusTextWidth(text));
  status_bar_.SetPaneText(pane, text);
}

void CMainFrame::SetPaneNumber(int pane, UINT label, int number) {
  CString text;
  text.Format("%s%d", static_cast<LPCSTR>(LoadText(label)), number);
  SetPaneText(pane, text);
}

void CMainFrame::SetPaneString(int pane, UINT label, LPCSTR value) {
  CString text;
  text.Format("%s%s", static_cast<LPCSTR>(LoadText(label)), value);
  SetPaneText(pane, text);
}

void CMainFrame::OnUpdateAlways(CCmdUI* ui) { ui->Enable(TRUE); }

void CMainFrame::OnUpdateStandardBar(CCmdUI* ui) { ui->SetCheck(view_bar_.IsWindowVisible() ? 1 : 0); }

void CMainFrame::OnUpdatePrintBar(CCmdUI* ui) { ui->SetCheck(print_bar_.IsWindowVisible() ? 1 : 0); }

void CMainFrame::OnUpdatePrintArea(CCmdUI* ui) {
  ui->Enable(document_started_ != 0);
  ui->SetCheck(print_area_shown_);
}

void CMainFrame::OnUpdateDocumentStarted(CCmdUI* ui) { ui->Enable(document_started_ != 0); }

void CMainFrame::OnUpdateModeZoom(CCmdUI* ui) {
  ui->Enable(document_started_ != 0);
  ui->SetCheck(zoom_mode_);
}

void CMainFrame::OnUpdatePageNext(CCmdUI* ui) { ui->Enable(document_started_ != 0 && next_available_ != 0); }

void CMainFrame::OnUpdatePagePrev(CCmdUI* ui) { ui->Enable(document_started_ != 0 && previous_available_ != 0); }

void CMainFrame::OnUpdatePageSelection(CCmdUI* ui) {
  // Only the lowest bit of continuation_mode counts: 1 and 3 grey both select commands, 0 and 2
  // leave them enabled once the document has started.
  ui->Enable(document_started_ != 0 && (PreviewApp().pages.JobInfo().continuation_mode & 1) == 0);
}

}  // namespace peekview
