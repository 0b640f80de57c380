// The render thread: one render of the current page per request, at the
// lowest priority, handed to the frame through the done event and a posted
// message.
#include <algorithm>

#include "app/preview_app.h"
#include "layout/render_geometry.h"
#include "platform/sync.h"
#include "platform/threads.h"

namespace peekview {

BOOL CPreviewApp::PrepareRender(int page, RECT* area, RECT* paper, std::unique_ptr<BandTable>* table) {
  const CPreviewPage* stored = pages.FindPage(page);
  if (stored == nullptr) return FALSE;
  PREVIEWPAGEINFO record{};
  if (GetPageInfo(page, &record) == 0) return FALSE;
  // A page without paper shows nothing: there is nothing to render for it.
  if (record.paper_width == 0 || record.paper_height == 0) return FALSE;
  *paper = RECT{0, 0, static_cast<LONG>(record.paper_width), static_cast<LONG>(record.paper_height)};
  *area = RECT{0, 0, record.page_frame.right - record.page_frame.left,
               record.page_frame.bottom - record.page_frame.top};
  std::vector<int> distinct;
  for (const auto& a : stored->Areas()) {
    if (std::find(distinct.begin(), distinct.end(), a->Id()) == distinct.end()) distinct.push_back(a->Id());
  }
  // A page without an area has nothing to render into.
  if (distinct.empty()) return FALSE;
  auto made = std::make_unique<BandTable>(distinct.size());
  made->SetAreaIds(0, {stored->Areas().front()->Id()});
  *table = std::move(made);
  return TRUE;
}

UINT RenderWorker(LPVOID frame_window) {
  HWND frame = static_cast<HWND>(frame_window);
  CPreviewApp& app = PreviewApp();
  for (;;) {
    WaitForSingleObject(app.render_request, INFINITE);
    ResetEvent(app.render_done);
    if (app.quit != 0) return 0;
    // Page and zoom are taken once: the frame may change both meanwhile.
    const int page = app.current_page;
    const int zoom = app.zoom;
    const int resolution = app.Resolution();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    RECT area{}, paper{};
    std::unique_ptr<BandTable> table;
    if (app.PrepareRender(page, &area, &paper, &table)) {
      const RenderGeometry geometry = ComputeRenderGeometry(area, resolution, zoom);
      if (geometry.renderable) {
        app.scale = geometry.scale;
        const int count = std::min<int>(app.band_count, static_cast<int>(table->Size()));
        for (int i = 0; i < count; ++i) {
          if (table->AllocateBitmap(static_cast<std::size_t>(i), geometry.block_bytes)) {
            WriteBandHeader(table->Entries()[i].buffer, geometry.band_width, geometry.band_height);
          }
        }
        const PREVIEWCALLBACKS* callbacks = app.Callbacks();
        int result = 0;
        // A close that began meanwhile has stopped the host already: no new render.
        if (app.quit == 0 && callbacks != nullptr && callbacks->PreviewRenderBands != nullptr) {
          result = callbacks->PreviewRenderBands(app.Context(), page, count, table->Entries(), area, geometry.scale);
        }
        // Only a finished render replaces what the view shows.
        if (result != 0) app.PublishBandTable(std::move(table));
        SetEvent(app.render_done);
        if (result != 0) PostMessageA(frame, WM_PREVIEWRENDERED, 0, 0);
      }
    }
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
  }
}

}  // namespace peekview
