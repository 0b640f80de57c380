// A stand-in preview library for the job-queue tests. InitPreview makes a
// frame on the calling thread; each announced page (message 1034) makes it
// fetch the job and page records, areas and a band through the callbacks;
// the end of the pages (or a scripted page) gives the scripted answer with
// its selections and watermark; ID_PREVIEW_CANCEL closes it without
// printing. Built with FAKE_PREVIEW_VERSION it exports GetDLLVersion.
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/exports.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/modules/fake_preview.h"

namespace {

// Shared state: FakePreviewControl replaces the script and clears the log, and the functions below
// read the one and fill the other.
FakePreviewScript preview_script;
FakePreviewLog preview_log;
// Records are filled with this byte before a callback gets them, so BytesWritten can tell how far
// the callee wrote.
constexpr BYTE kUntouched = 0xA5;
#ifdef FAKE_PREVIEW_VERSION
constexpr const char* kFrameClass = "FakePreviewFrame";
#else
constexpr const char* kFrameClass = "FakePreviewFrame103";
#endif

// Bytes up to the last one the callee changed.
int BytesWritten(const void* record, std::size_t size) {
  const BYTE* bytes = static_cast<const BYTE*>(record);
  // Scanning back from the end counts gaps inside the record as written: a callee that sets bytes
  // 0 and 7 of 12 gives 8. A final byte written as 0xA5 looks untouched and is not counted.
  for (std::size_t i = size; i > 0; --i) {
    if (bytes[i - 1] != kUntouched) return static_cast<int>(i);
  }
  return 0;
}

// Selections and the watermark go to the host before PreviewEnd, which gives the final answer.
// Destroying the frame then leads through WM_DESTROY to the end of the loop in StartPreview.
void Answer(HWND frame) {
  PREVIEWCALLBACKS* t = preview_log.table;
  for (int page : preview_script.deselect) {
    // Entries of 0 or less name no page and are skipped.
    if (page > 0) t->PreviewSetPageSelect(preview_log.context, page, 0);
  }
  if (preview_script.set_watermark) {
    WATERMARKINFO watermark{};
    preview_log.watermark_result = t->PreviewGetWatermark(preview_log.context, &watermark);
    // Logged before entry_index changes, so the log keeps what the host supplied; the other fields
    // go back as received.
    preview_log.watermark = watermark;
    watermark.entry_index = preview_script.watermark_index;
    t->PreviewSetWatermark(preview_log.context, &watermark);
  }
  t->PreviewEnd(preview_log.context, preview_script.print);
  DestroyWindow(frame);
}

void FetchPage(int page) {
  PREVIEWCALLBACKS* t = preview_log.table;
  // Pages beyond the log's room share its last slot.
  const int slot = preview_log.page_count < kFakePreviewMaxPages ? preview_log.page_count++ : kFakePreviewMaxPages - 1;
  preview_log.pages[slot] = page;
  // The job record and the names are fetched with the first logged page, not again for later
  // slots.
  if (slot == 0) {
    PREVIEWJOBINFO info;
    std::memset(&info, kUntouched, sizeof info);
    preview_log.job_info_result = t->PreviewGetJobInfo(preview_log.context, &info);
    preview_log.job_info_bytes = BytesWritten(&info, sizeof info);
    preview_log.job_info = info;
    preview_log.names_result = t->PreviewGetNames(preview_log.context, preview_log.names);
  }
  PREVIEWPAGEINFO info;
  std::memset(&info, kUntouched, sizeof info);
  // The byte count is stored when the callback succeeds, but the record is copied either way and
  // then shows the fill pattern where nothing was written.
  if (t->PreviewGetPageInfo(preview_log.context, page, &info)) preview_log.info_bytes[slot] = BytesWritten(&info, sizeof info);
  preview_log.infos[slot] = info;
  preview_log.area_count[slot] = t->PreviewGetAreaCount(preview_log.context, page);
  int flags = -1;
  // If the callback writes no id, the rectangle request below goes out with -1.
  int ids[1] = {-1};
  t->PreviewGetAreaIds(preview_log.context, page, &flags, ids);
  preview_log.area_rect_result[slot] = t->PreviewGetAreaRect(preview_log.context, page, 0, ids[0], &preview_log.areas[slot]);
  int band_ids[1] = {0};
  // The first call has no buffer and asks for the size; the second passes a buffer 40 bytes larger
  // than the answer, so 1000 becomes 1040. The log keeps the first answer.
  PREVIEWBAND band{nullptr, 0, band_ids, 1};
  t->PreviewRenderBands(preview_log.context, page, 1, &band, RECT{}, 10000);
  preview_log.render_size[slot] = band.size;
  if (band.size != 0) {
    std::vector<BYTE> buffer(band.size + 40);
    band.buffer = buffer.data();
    band.size = static_cast<DWORD>(buffer.size());
    t->PreviewRenderBands(preview_log.context, page, 1, &band, RECT{}, 10000);
  }
}

LRESULT CALLBACK FrameProc(HWND frame, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PREVIEWPAGE) {
    const int page = static_cast<int>(wparam);
    // Page -1 means that no more pages follow. It brings the answer if the script names no end
    // page; with hold set, neither this nor the end page does, and the frame stays open until
    // cancelled.
    if (page == -1) {
      preview_log.all_known = 1;
      if (!preview_script.hold && preview_script.end_at_page == 0) Answer(frame);
      return 0;
    }
    FetchPage(page);
    if (!preview_script.hold && page == preview_script.end_at_page) Answer(frame);
    return 0;
  }
  if (message == WM_COMMAND && LOWORD(wparam) == ID_PREVIEW_CANCEL) {
    preview_log.cancel_received = 1;
    // A cancel passes 0 whatever the script's print value is.
    preview_log.table->PreviewEnd(preview_log.context, 0);
    DestroyWindow(frame);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(frame, message, wparam, lparam);
}

HWND MakeFrame(void* context, PREVIEWCALLBACKS* table) {
  // Stored before the window exists, because FrameProc uses both, and before the scripted failure,
  // so they are logged even when no frame is made.
  preview_log.context = context;
  preview_log.table = table;
  if (preview_script.init_delay_ms != 0) Sleep(preview_script.init_delay_ms);
  if (preview_script.init_returns_null) return nullptr;
  WNDCLASSA frame_class{};
  frame_class.lpfnWndProc = &FrameProc;
  frame_class.lpszClassName = kFrameClass;
  RegisterClassA(&frame_class);
  preview_log.frame = CreateWindowExA(0, kFrameClass, "Preview", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                              nullptr);
  return preview_log.frame;
}

#ifdef FAKE_PREVIEW_VERSION
int GetDLLVersion() { return FAKE_PREVIEW_VERSION; }
HWND InitPreview(void* context, PREVIEWCALLBACKS* table, DWORD flags) {
  // Records which signature this build was called through; the other build stores 2.
  preview_log.init_arguments = 3;
  preview_log.flags = flags;
  return MakeFrame(context, table);
}
#else
HWND InitPreview(void* context, PREVIEWCALLBACKS* table) {
  preview_log.init_arguments = 2;
  return MakeFrame(context, table);
}
#endif

void StartPreview() {
  // Without a frame there would be no WM_DESTROY to end the loop. The loop has to run on the
  // thread that called InitPreview, since a window's messages go to its creating thread.
  if (preview_log.frame == nullptr) return;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  // The class goes with the frame: the library may be loaded elsewhere next time.
  UnregisterClassA(kFrameClass, nullptr);
}

// Must run before InitPreview, because clearing the log also drops the context and the callback
// table. A null script keeps the current one. The returned pointer refers to the library's own
// object and is good while the library stays loaded.
FakePreviewLog* FakePreviewControl(const FakePreviewScript* new_script) {
  if (new_script != nullptr) preview_script = *new_script;
  preview_log = FakePreviewLog{};
  return &preview_log;
}

}  // namespace

#ifdef FAKE_PREVIEW_VERSION
PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, GetDLLVersion), PLATFORM_EXPORT(2, InitPreview),
                      PLATFORM_EXPORT(3, StartPreview), PLATFORM_EXPORT(10, FakePreviewControl));
#else
PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(2, InitPreview), PLATFORM_EXPORT(3, StartPreview),
                      PLATFORM_EXPORT(10, FakePreviewControl));
#endif
