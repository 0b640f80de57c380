// The preview frame: menu, the view and print toolbars, five status panes
// and a splitter with the page list and the page view. It receives the
// host's page messages, owns every command, starts the render thread and
// ends the preview with the answer print or cancel.
#pragma once

#include "frame/preview_toolbar.h"
#include "platform/framework/menu.h"
#include "platform/framework/splitter.h"
#include "platform/framework/toolbar.h"
#include "watermark/watermark_file.h"

namespace peekview {

class CCloseConfirmDlg;
class CIconListView;
class CPageView;

// Command ids of the preview.
enum PreviewCommand : UINT {
  ID_FILE_PRINT = 57607,
  ID_EDIT_UNDO = 57643,
  ID_VIEW_PRINTAREA = 32792,
  ID_ZOOM_FIT = 32794,
  ID_ZOOM_IN = 32795,
  ID_ZOOM_OUT = 32796,
  ID_ZOOM_MAX = 32797,
  ID_MODE_ZOOM = 32802,
  ID_PAGE_NEXT = 32805,
  ID_PAGE_PREV = 32806,
  ID_PAGE_UNSELECT = 32813,
  ID_PAGE_SELECT = 32814,
  ID_WATERMARK_PROPERTIES = 32815,
  ID_PREVIEW_HELP = 32818,
  ID_PAGE_GOTO = 32821,
  ID_MODE_DRAGDROP = 32822,
  ID_VIEW_STANDARDBAR = 32823,
  ID_VIEW_PRINTBAR = 32824,
};

// String ids of the frame.
enum PreviewString : UINT {
  IDS_START_PICTURE = 32825,
  IDS_PAGE_ITEM = 32827,
  IDS_TITLE = 32828,
  IDS_TOTAL = 32829,
  IDS_DOCUMENT_DONE = 32830,
  IDS_COPIES = 32831,
  IDS_PRINTER = 32832,
  IDS_CURRENT_PAGE = 32833,
  IDS_READING = 32834,
  IDS_PRINT_BUTTON = 32837,
  IDS_CANCEL_BUTTON = 32838,
};

constexpr UINT IDR_MAINFRAME = 131;
constexpr UINT IDR_NO_WATERMARK = 168;

class CMainFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CMainFrame)

 public:
  // Creates the window (title "<string 32828> -").
  CMainFrame();
  ~CMainFrame() override;

  void ClosePreview(int print);
  bool Closing() const { return closing_; }
  void DisableViewButtons();
  void EnableViewButtons();
  int StatusTextWidth(LPCSTR text);
  void DockBarBeside(CControlBar* bar, CControlBar* left_neighbour);
  // The answer of the frame's modal loop, for StartPreview.
  int RunPreview();

  CPageView* PageView() const;
  CIconListView* PageList() const;
  // Availability of the page directions (buttons and flags).
  void SetNextAvailable(bool available);
  void SetPreviousAvailable(bool available);
  bool NextAvailable() const { return next_available_ != 0; }
  bool PreviousAvailable() const { return previous_available_ != 0; }
  // The page after or before `page` in the reading direction.
  int FollowingPage(int page) const;
  int PrecedingPage(int page) const;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;

  int OnCreate(LPCREATESTRUCT cs);
  void OnClose();
  LRESULT OnPreviewPage(WPARAM wparam, LPARAM lparam);
  LRESULT OnShowPage(WPARAM wparam, LPARAM lparam);
  LRESULT OnRendered(WPARAM wparam, LPARAM lparam);
  void OnFilePrint();
  void OnPreviewCancel();
  void OnViewStandardBar();
  void OnViewPrintBar();
  void OnViewPrintArea();
  void OnZoomFit();
  void OnZoomMax();
  void OnZoomIn();
  void OnZoomOut();
  void OnModeZoom();
  void OnModeDragDrop();
  void OnPageNext();
  void OnPagePrev();
  void OnPageGoto();
  void OnPageUnselect();
  void OnPageSelect();
  void OnPreviewHelp();
  void OnUpdateAlways(CCmdUI* ui);
  void OnUpdateStandardBar(CCmdUI* ui);
  void OnUpdatePrintBar(CCmdUI* ui);
  void OnUpdatePrintArea(CCmdUI* ui);
  void OnUpdateDocumentStarted(CCmdUI* ui);
  void OnUpdateModeZoom(CCmdUI* ui);
  void OnUpdatePageNext(CCmdUI* ui);
  void OnUpdatePagePrev(CCmdUI* ui);
  void OnUpdatePageSelection(CCmdUI* ui);

  // The watermark (its own file).
  void LoadCurrentWatermark(int renew_texts);
  void MarkWatermarkChanged();
  bool WatermarkChanged() const { return watermark_changed_ != 0; }
  BOOL ReadWatermarkFile(const char* path);
  BOOL WriteWatermarkFile(const char* path, const WATERMARKINFO* table, int count);
  const WatermarkTable& WatermarkEntries() const { return watermark_table_; }
  void OnWatermarkProperties();
  void OnEditUndo();
  void OnUpdateWatermarkProperties(CCmdUI* ui);
  void OnUpdateEditUndo(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  void SetPaneText(int pane, LPCSTR text);
  void SetPaneNumber(int pane, UINT label, int number);
  void SetPaneString(int pane, UINT label, LPCSTR value);
  void SetViewButton(UINT id, UINT message, BOOL on);
  void ShowPage(int page);
  void SetZoomIfChanged(int zoom);
  bool WatermarkEditable() const;
  // At print, a changed watermark goes to its table entry, the data file
  // (the first of the names) and the job.
  void HandOverWatermark(const char* names);

  CPreviewToolBar view_bar_;
  CPreviewToolBar print_bar_;
  CStatusBar status_bar_;
  CSplitterWnd splitter_;
  CMenu menu_;
  int zoom_mode_ = 0;
  int print_area_shown_ = 0;
  int next_available_ = 0;
  int previous_available_ = 0;
  int document_started_ = 0;
  int watermark_changed_ = 0;
  int pages_announced_ = 0;
  bool closing_ = false;
  bool loop_ended_ = false;
  CCloseConfirmDlg* close_dialog_ = nullptr;
  WatermarkTable watermark_table_;
};

}  // namespace peekview
