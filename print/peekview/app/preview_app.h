// The preview's application object: the host's context and callback table,
// the page store, the render thread's events and the band tables, zoom,
// scale and the current page. The frame's thread and the render thread
// share it: numbers are atomic, the page store and the band tables keep
// their own lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "common/preview/preview_interface.h"
#include "platform/framework/app.h"
#include "store/band_table.h"
#include "store/preview_pages.h"

namespace peekview {

class CMainFrame;
class CWatermarkBitmap;

// Posted by the render thread to the frame when the host rendered a page.
constexpr UINT WM_PREVIEWRENDERED = WM_USER + 11;
// Between the page list and the frame: show (frame) or highlight (list) a page.
constexpr UINT WM_PREVIEWSHOWPAGE = WM_USER + 12;

class CPreviewApp : public CWinApp {
 public:
  CPreviewApp();
  ~CPreviewApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;

  // Reads a page announced by the host into the page store; its initial
  // print selection, or 0 after a failure that closed the preview.
  int FetchPage(int page);
  // The page's printable area and paper in device dots and a band table for
  // its areas; FALSE when nothing can be rendered (no such page, no record,
  // no area). The render thread passes the page it took at its start.
  BOOL PrepareRender(int page, RECT* area, RECT* paper, std::unique_ptr<BandTable>* table);
  // Signals one render of the current page at the current zoom.
  void RequestRender();

  // Band tables. The render thread publishes its table; the page view takes
  // the newest over on the frame's thread. A table replaced before the view
  // took it over waits here and is freed on the frame's thread.
  void PublishBandTable(std::unique_ptr<BandTable> table);
  // Takes the published table over as the shown one when there is one;
  // false when there is neither a new nor a shown table.
  bool TakeOverBandTable();
  BandTable* ShownBandTable() { return shown_table_.get(); }
  void ReleaseBandTables();

  // Callbacks through the host's table; a missing table or slot answers 0.
  const PREVIEWCALLBACKS* Callbacks() const { return callbacks_; }
  void* Context() const { return context_; }
  int GetPageInfo(int page, PREVIEWPAGEINFO* record) const;
  int GetNames(char* buffer) const;
  void StopRender() const;

  void Start(void* context, PREVIEWCALLBACKS* callbacks, DWORD flags);

  // The watermark picture: replaced by the picture at path (a Windows path);
  // TRUE when the new picture has pixels.
  BOOL LoadWatermarkPicture(const char* path);
  CWatermarkBitmap* WatermarkPicture() const { return watermark_picture_.get(); }
  // Draws the current watermark over each placement rectangle of the current
  // page and records where (watermark rectangles); the DC's origin is the
  // view's, its clip in view coordinates.
  void DrawWatermark(CDC* dc, int scroll_y, int scroll_x);

  int Resolution() const { return pages.Resolution(); }
  int PagesPerSheet() const { return pages.PagesPerSheet(); }
  bool ReverseOrder() const { return pages.ReverseOrder(); }
  int PagesReceived() const { return pages.PagesReceived(); }

  DWORD flags = 0;
  CMainFrame* frame = nullptr;
  CWinThread* render_thread = nullptr;
  HANDLE render_request = nullptr;
  HANDLE render_done = nullptr;
  std::atomic<int> quit{0};
  std::atomic<int> zoom{0};
  std::atomic<int> scale{0};
  std::atomic<int> current_page{0};
  CPreviewPages pages;
  int band_count = 1;
  int first_render_pending = 1;
  POINT page_origin{};
  HCURSOR cursor_override = nullptr;
  WATERMARKINFO watermark{};    // the current watermark, display coordinates
  RECT watermark_rects[4]{};    // where it was last drawn, view coordinates

 private:
  void* context_ = nullptr;
  PREVIEWCALLBACKS* callbacks_ = nullptr;
  std::mutex tables_lock_;
  std::unique_ptr<BandTable> new_table_;
  std::unique_ptr<BandTable> shown_table_;
  std::vector<std::unique_ptr<BandTable>> replaced_tables_;
  std::unique_ptr<CWatermarkBitmap> watermark_picture_;
};

// The library's one application object.
CPreviewApp& PreviewApp();

// The render thread's procedure; its parameter is the frame's window handle.
UINT RenderWorker(LPVOID frame_window);

}  // namespace peekview
