// The frame's page messages and its page, zoom and mode commands.
#include <cstring>
#include <string>

#include "app/preview_app.h"
#include "frame/goto_page_dlg.h"
#include "frame/icon_list_view.h"
#include "frame/main_frame.h"
#include "frame/page_view.h"
#include "layout/zoom_rules.h"

namespace peekview {

namespace {

// A host string of a fixed 260-byte field, read within the field.
std::string HostString(const char* field) { return std::string(field, strnlen(field, 260)); }

}  // namespace

// In reverse order the two lookups swap, so the following page is the one before `page` in the
// page store. Zero means there is no such page, and the callers test for that value.
int CMainFrame::FollowingPage(int page) const {
  const CPreviewPages& pages = PreviewApp().pages;
  const CPreviewPage* found = pages.ReverseOrder() ? pages.PageBefore(page) : pages.PageAfter(page);
  return found != nullptr ? found->PageNumber() : 0;
}

int CMainFrame::PrecedingPage(int page) const {
  const CPreviewPages& pages = PreviewApp().pages;
  const CPreviewPage* found = pages.ReverseOrder() ? pages.PageAfter(page) : pages.PageBefore(page);
  return found != nullptr ? found->PageNumber() : 0;
}

// The flag and the toolbar button change together, so NextAvailable() agrees with what the user
// sees. Set the availability through here and not through the flag alone.
void CMainFrame::SetNextAvailable(bool available) {
  next_available_ = available ? 1 : 0;
  SetViewButton(ID_PAGE_NEXT, TB_ENABLEBUTTON, available);
}

void CMainFrame::SetPreviousAvailable(bool available) {
  previous_available_ = available ? 1 : 0;
  SetViewButton(ID_PAGE_PREV, TB_ENABLEBUTTON, available);
}

// Takes two kinds of message: both parameters at -1 end the document, and anything else announces
// the page whose number is in wparam. The first announcement also sets up the title, the panes,
// the buttons and the watermark.
LRESULT CMainFrame::OnPreviewPage(WPARAM wparam, LPARAM lparam) {
  // The preview has its answer: later announcements change nothing.
  if (closing_) return 0;
  CPreviewApp& app = PreviewApp();
  const int page = static_cast<int>(wparam);
  if (page == -1 && static_cast<int>(lparam) == -1) {
    // The first announcement enabled one direction before it was known whether a second page would
    // follow. With one page in all, that is taken back here.
    if (app.PagesReceived() == 1) {
      SetNextAvailable(false);
      SetPreviousAvailable(false);
    }
    SetPaneNumber(1, IDS_TOTAL, app.PagesReceived());
    CString done;
    done.LoadString(IDS_DOCUMENT_DONE);
    SetPaneText(0, done);
    return 0;
  }
  ++pages_announced_;
  int select = 0;
  if (pages_announced_ == 1) {
    PREVIEWJOBINFO info{};
    const PREVIEWCALLBACKS* callbacks = app.Callbacks();
    if (callbacks->PreviewGetJobInfo != nullptr && callbacks->PreviewGetJobInfo(app.Context(), &info) == 1) {
      app.pages.StoreJobInfo(info);
      CString title, base;
      base.LoadString(IDS_TITLE);
      title.Format("%s - %s", static_cast<LPCSTR>(base), HostString(info.document_name).c_str());
      SetWindowText(title);
    } else {
      // The method runs on after this call, so LoadCurrentWatermark and the zoom fit at the end
      // test closing_ themselves.
      ClosePreview(1);
    }
    const PREVIEWJOBINFO stored = app.pages.JobInfo();
    SetPaneNumber(3, IDS_COPIES, static_cast<int>(stored.copies));
    SetPaneString(4, IDS_PRINTER, HostString(stored.printer_name).c_str());
    SetPaneNumber(2, IDS_CURRENT_PAGE, page);
    document_started_ = 1;
    select = app.FetchPage(page);
    // Must be set before LoadCurrentWatermark, which places the watermark by the paper size of the
    // current page.
    app.current_page = page;
    // Pages still to come lie on one side of the first one. In reading order they follow it, in
    // reverse order they precede it, so just that direction is enabled, even before the next page
    // has arrived.
    if (app.ReverseOrder()) {
      SetNextAvailable(false);
      SetPreviousAvailable(true);
    } else {
      SetPreviousAvailable(false);
      SetNextAvailable(true);
    }
    SetViewButton(ID_MODE_DRAGDROP, TB_PRESSBUTTON, TRUE);
    // Needs the job information stored above, because WatermarkEditable reads its no_watermark
    // field.
    LoadCurrentWatermark(0);
  } else {
    if (app.ReverseOrder()) {
      SetPreviousAvailable(true);
    } else {
      SetNextAvailable(true);
    }
    select = app.FetchPage(page);
  }
  SetPaneNumber(1, IDS_TOTAL, app.PagesReceived());
  CString reading;
  reading.LoadString(IDS_READING);
  SetPaneText(0, reading);
  if (PageList() != nullptr) {
    PageList()->AddPage(page, select);
    // The list is told to show the first page; later pages are added without leaving the page on
    // display.
    if (pages_announced_ == 1) PageList()->SendMessage(WM_PREVIEWSHOWPAGE, static_cast<WPARAM>(page));
  }
  if (PageView() != nullptr && !closing_) PageView()->FitZoom();
  return 0;
}

// Moves to a page by setting the zoom to its present value. That is not idle: SetZoom looks up the
// paper of current_page, scrolls back to the start and requests the render, so current_page has to
// be set first.
void CMainFrame::ShowPage(int page) {
  CPreviewApp& app = PreviewApp();
  app.current_page = page;
  app.StopRender();
  if (PageView() != nullptr) PageView()->SetZoom(app.zoom);
  if (PageList() != nullptr) PageList()->SendMessage(WM_PREVIEWSHOWPAGE, static_cast<WPARAM>(page));
  SetPaneNumber(2, IDS_CURRENT_PAGE, page);
}

void CMainFrame::OnPageNext() {
  const int shown = FollowingPage(PreviewApp().current_page);
  if (shown == 0) return;
  // Looks one step beyond the page about to be shown. The opposite direction needs no lookup,
  // since the page just left lies there.
  SetNextAvailable(FollowingPage(shown) != 0);
  SetPreviousAvailable(true);
  ShowPage(shown);
}

void CMainFrame::OnPagePrev() {
  const int shown = PrecedingPage(PreviewApp().current_page);
  if (shown == 0) return;
  SetPreviousAvailable(PrecedingPage(shown) != 0);
  SetNextAvailable(true);
  ShowPage(shown);
}

// The number in wparam goes to the status pane alone. What is rendered is app.current_page, which
// the sender must have set already.
LRESULT CMainFrame::OnShowPage(WPARAM wparam, LPARAM) {
  const int page = static_cast<int>(wparam);
  SetPaneNumber(2, IDS_CURRENT_PAGE, page);
  CPreviewApp& app = PreviewApp();
  if (PageView() != nullptr) PageView()->ClearCentring();
  app.StopRender();
  if (PageView() != nullptr) PageView()->SetZoom(app.zoom);
  return 0;
}

void CMainFrame::OnPageGoto() {
  CGoToPageDlg dialog(this);
  if (dialog.DoModal() != IDOK) return;
  CPreviewApp& app = PreviewApp();
  const int page = static_cast<int>(dialog.m_page);
  if (page == app.current_page) return;
  app.current_page = page;
  SetPreviousAvailable(PrecedingPage(page) != 0);
  SetNextAvailable(FollowingPage(page) != 0);
  // Requests the render directly instead of through SetZoom, so the zoom and the scroll extents
  // stay as they are.
  app.RequestRender();
  if (PageList() != nullptr) PageList()->SendMessage(WM_PREVIEWSHOWPAGE, static_cast<WPARAM>(page));
  SetPaneNumber(2, IDS_CURRENT_PAGE, page);
}

void CMainFrame::OnZoomFit() {
  if (PageView() == nullptr) return;
  PageView()->ClearCentring();
  PageView()->FitZoom();
}

void CMainFrame::OnZoomMax() {
  if (PageView() == nullptr) return;
  PageView()->ClearCentring();
  PageView()->SetZoom(kMaximumZoom);
}

// Makes no comparison of its own. The zoom commands call it when the zoom rules return a value,
// and an empty result leaves the zoom alone.
void CMainFrame::SetZoomIfChanged(int zoom) {
  if (PageView() != nullptr) PageView()->SetZoom(zoom);
}

void CMainFrame::OnZoomIn() {
  if (auto zoom = CommandZoomIn(PreviewApp().zoom)) SetZoomIfChanged(*zoom);
}

void CMainFrame::OnZoomOut() {
  if (auto zoom = CommandZoomOut(PreviewApp().zoom)) SetZoomIfChanged(*zoom);
}

void CMainFrame::OnModeZoom() {
  // Pressed before the early return, so the button stays down when the mode is chosen a second
  // time. This method and OnModeDragDrop keep the two buttons exclusive, with zoom_mode_ telling
  // which is active.
  SetViewButton(ID_MODE_ZOOM, TB_PRESSBUTTON, TRUE);
  if (zoom_mode_ != 0) return;
  SetViewButton(ID_MODE_DRAGDROP, TB_PRESSBUTTON, FALSE);
  if (PageView() != nullptr) PageView()->SetMouseMode(1);
  zoom_mode_ = 1;
}

void CMainFrame::OnModeDragDrop() {
  SetViewButton(ID_MODE_DRAGDROP, TB_PRESSBUTTON, TRUE);
  if (zoom_mode_ == 0) return;
  SetViewButton(ID_MODE_ZOOM, TB_PRESSBUTTON, FALSE);
  if (PageView() != nullptr) PageView()->SetMouseMode(0);
  zoom_mode_ = 0;
}

void CMainFrame::OnViewPrintArea() {
  if (PageView() == nullptr) return;
  if (print_area_shown_ == 0) {
    SetViewButton(ID_VIEW_PRINTAREA, TB_PRESSBUTTON, TRUE);
    // The view blinks the frame with a timer, so each start needs its stop; print_area_shown_
    // keeps the two calls alternating.
    PageView()->StartPrintableFrame();
    print_area_shown_ = 1;
  } else {
    SetViewButton(ID_VIEW_PRINTAREA, TB_PRESSBUTTON, FALSE);
    PageView()->StopPrintableFrame();
    print_area_shown_ = 0;
  }
}

void CMainFrame::OnPageUnselect() {
  if (PageList() != nullptr) PageList()->SetSelection(0);
}

void CMainFrame::OnPageSelect() {
  if (PageList() != nullptr) PageList()->SetSelection(1);
}

}  // namespace peekview
