/*
 * Holds the state that the preview's frame and render thread share, and copies the host's pages
 * into it. InitInstance resets that state, Start installs the host's callbacks, and FetchPage then
 * asks them for one page at a time. A render request wakes the render thread, which publishes its
 * band table here for the frame's thread to take over. Tables move between new_table_,
 * replaced_tables_ and shown_table_ under tables_lock_.
 */
#include "app/preview_app.h"

#include <algorithm>
#include <new>

#include "frame/main_frame.h"
#include "layout/zoom_rules.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "watermark/watermark_bitmap.h"

namespace peekview {

CPreviewApp::CPreviewApp() : CWinApp("peekview") {
  // Auto-reset, so one wait uses up the signal, and several requests made before the render thread
  // waits again merge into one render.
  render_request = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

CPreviewApp::~CPreviewApp() {
  if (render_request != nullptr) CloseHandle(render_request);
}

BOOL CPreviewApp::InitInstance() {
  pages.Reset();
  band_count = 1;
  zoom = 0;
  ReleaseBandTables();
  first_render_pending = 1;
  render_thread = nullptr;
  render_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return TRUE;
}

int CPreviewApp::ExitInstance() {
  if (render_done != nullptr) CloseHandle(render_done);
  render_done = nullptr;
  ReleaseBandTables();
  band_count = 0;
  pages.Reset();
  watermark_picture_.reset();
  return CWinApp::ExitInstance();
}

void CPreviewApp::Start(void* context, PREVIEWCALLBACKS* callbacks, DWORD start_flags) {
  context_ = context;
  callbacks_ = callbacks;
  flags = start_flags;
  // RenderWorker returns at its next request once quit is nonzero, so the flag has to be cleared
  // before a new render thread takes one.
  quit = 0;
}

int CPreviewApp::GetPageInfo(int page, PREVIEWPAGEINFO* record) const {
  if (callbacks_ == nullptr || callbacks_->PreviewGetPageInfo == nullptr) return 0;
  return callbacks_->PreviewGetPageInfo(context_, page, record);
}

int CPreviewApp::GetNames(char* buffer) const {
  if (callbacks_ == nullptr || callbacks_->PreviewGetNames == nullptr) return 0;
  return callbacks_->PreviewGetNames(context_, buffer);
}

void CPreviewApp::StopRender() const {
  if (callbacks_ != nullptr && callbacks_->PreviewStopRender != nullptr) callbacks_->PreviewStopRender(context_);
}

void CPreviewApp::RequestRender() { SetEvent(render_request); }

namespace {

void ClosePreviewFromFetch(CPreviewApp& app) {
  if (app.frame != nullptr) app.frame->ClosePreview(1);
}

RECT RectTo72(const RECT& rect, int resolution) {
  return RECT{DotsTo72(rect.left, resolution), DotsTo72(rect.top, resolution), DotsTo72(rect.right, resolution),
              DotsTo72(rect.bottom, resolution)};
}

}  // namespace

int CPreviewApp::FetchPage(int page) {
  pages.CountReceivedPage();
  PREVIEWPAGEINFO record{};
  int answered = GetPageInfo(page, &record);
  // Up to 20 more tries, 100 ms apart, give the host about two seconds to answer. The record is
  // cleared before each so that nothing from a failed try remains.
  for (int retry = 0; answered == 0 && retry < 20; ++retry) {
    Sleep(100);
    record = PREVIEWPAGEINFO{};
    answered = GetPageInfo(page, &record);
  }
  if (answered == 0) {
    Sleep(100);
    ClosePreviewFromFetch(*this);
    return 0;
  }
  const int resolution = Resolution();
  record.page_frame = RectTo72(record.page_frame, resolution);
  // Bounds the loop to four entries: a job with 9 pages per sheet converts entries 0 to 3, and a
  // negative value converts none.
  const int per_sheet = std::clamp(PagesPerSheet(), 0, 4);
  for (int i = 0; i < per_sheet; ++i) {
    record.images[i] = RectTo72(record.images[i], resolution);
    record.placements[i] = RectTo72(record.placements[i], resolution);
  }
  // callbacks_ needs no null check from here on, since GetPageInfo answers nonzero only through a
  // table that exists.
  const int count = callbacks_->PreviewGetAreaCount ? callbacks_->PreviewGetAreaCount(context_, page) : 0;
  if (count <= 0) {
    ClosePreviewFromFetch(*this);
    return 0;
  }
  auto stored = std::make_unique<CPreviewPage>(page, record, count);
  std::unique_ptr<int[]> area_flags(new (std::nothrow) int[static_cast<std::size_t>(count)]());
  std::unique_ptr<int[]> ids(new (std::nothrow) int[static_cast<std::size_t>(count)]());
  if (!area_flags || !ids || callbacks_->PreviewGetAreaIds == nullptr ||
      callbacks_->PreviewGetAreaIds(context_, page, area_flags.get(), ids.get()) == 0) {
    ClosePreviewFromFetch(*this);
    return 0;
  }
  for (int k = 0; k < count; ++k) {
    if (area_flags[k] != 0) continue;
    PREVIEWAREA area{};
    if (callbacks_->PreviewGetAreaRect == nullptr ||
        callbacks_->PreviewGetAreaRect(context_, page, 0, ids[k], &area) == 0) {
      ClosePreviewFromFetch(*this);
      continue;
    }
    stored->AddArea(std::make_unique<CPreviewArea>(0, ids[k], area.area, area.image));
  }
  pages.AddPage(std::move(stored));
  return static_cast<int>(record.select);
}

void CPreviewApp::PublishBandTable(std::unique_ptr<BandTable> table) {
  std::lock_guard guard(tables_lock_);
  // A table the view has not taken yet is parked, not freed on the publishing thread. Publishing A
  // and then B leaves A in replaced_tables_ and B in new_table_.
  if (new_table_) replaced_tables_.push_back(std::move(new_table_));
  new_table_ = std::move(table);
}

bool CPreviewApp::TakeOverBandTable() {
  // Declared outside the locked block so that old tables are destroyed after the mutex is
  // released, and a publisher need not wait for that.
  std::vector<std::unique_ptr<BandTable>> to_free;
  bool have_table = false;
  {
    std::lock_guard guard(tables_lock_);
    to_free.swap(replaced_tables_);
    if (new_table_) {
      to_free.push_back(std::move(shown_table_));
      shown_table_ = std::move(new_table_);
    }
    have_table = shown_table_ != nullptr;
  }
  return have_table;  // the replaced tables go here, on the frame's thread
}

void CPreviewApp::ReleaseBandTables() {
  std::lock_guard guard(tables_lock_);
  replaced_tables_.clear();
  new_table_.reset();
  shown_table_.reset();
}

}  // namespace peekview
