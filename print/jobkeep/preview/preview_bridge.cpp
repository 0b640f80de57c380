/*
 * Runs a print preview from a separately loaded library on its own thread and answers the
 * questions that preview asks about the job. Start loads the library and launches the thread; if
 * either cannot be done the result becomes print, so the job is not held up. The library calls
 * back through the table of slots, which turn the context back into the bridge and forward to its
 * methods. Window, result, announced page count and pending cancel are shared between threads and
 * guarded by lock_, which is released before the job or the engine is called. Pages count from 1,
 * sheets from 0.
 */
#include "preview/preview_bridge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/ordinal_library.h"
#include "bindings/string_catalog_module.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui_types.h"
#include "preview/page_layout.h"
#include "preview/preview_proc.h"

namespace jobkeep {

namespace {

constexpr DWORD kBitmapHeaderSize = 40;
constexpr int kFullScale = 10000;
constexpr int kReplayStop = 1;

CPreviewBridge* BridgeOf(void* context) { return static_cast<CPreviewBridge*>(context); }

// Slots answer nothing for a NULL context.
void PreviewEndSlot(void* context, int print) {
  if (context != nullptr) BridgeOf(context)->End(print);
}
int PreviewGetNamesSlot(void* context, char* buffer) {
  return context != nullptr ? BridgeOf(context)->GetNames(buffer) : 0;
}
int PreviewGetJobInfoSlot(void* context, PREVIEWJOBINFO* info) {
  return context != nullptr ? BridgeOf(context)->GetJobInfo(info) : 0;
}
int PreviewGetPageInfoSlot(void* context, int page, PREVIEWPAGEINFO* info) {
  return context != nullptr ? BridgeOf(context)->GetPageInfo(page, info) : 0;
}
int PreviewSetPageSelectSlot(void* context, int page, int select) {
  return context != nullptr ? BridgeOf(context)->SetPageSelect(page, select) : 0;
}
int PreviewGetAreaCountSlot(void* context, int page) {
  return context != nullptr ? BridgeOf(context)->GetAreaCount(page) : 0;
}
int PreviewGetAreaIdsSlot(void* context, int page, int* flags, int* ids) {
  return context != nullptr ? BridgeOf(context)->GetAreaIds(page, flags, ids) : 0;
}
int PreviewGetAreaRectSlot(void* context, int page, int kind, int id, PREVIEWAREA* area) {
  return context != nullptr ? BridgeOf(context)->GetAreaRect(page, kind, id, area) : 0;
}
int PreviewIsReadySlot(void* context) { return context != nullptr ? 1 : 0; }
int PreviewGetWatermarkSlot(void* context, WATERMARKINFO* watermark) {
  return context != nullptr ? BridgeOf(context)->GetWatermark(watermark) : 0;
}
int PreviewSetWatermarkSlot(void* context, const WATERMARKINFO* watermark) {
  return context != nullptr ? BridgeOf(context)->SetWatermark(watermark) : 0;
}
// The rectangle is part of the callback's signature but is not passed on; RenderBands works from
// page, bands and scale alone.
int PreviewRenderBandsSlot(void* context, int page, int count, PREVIEWBAND* table, RECT, int scale) {
  return context != nullptr ? BridgeOf(context)->RenderBands(page, count, table, scale) : 0;
}
int PreviewReservedSlot(void*) { return 0; }
void PreviewStopRenderSlot(void* context) {
  if (context != nullptr) BridgeOf(context)->StopRender();
}

// Copies a string into a fixed field, always terminated.
void CopyField(char* field, std::size_t size, const std::string& text) {
  // The size must be at least 1, because size - 1 would wrap at 0. A text of 300 characters in a
  // field of 260 bytes keeps its first 259 and the terminator.
  const std::size_t length = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

}  // namespace

CPreviewBridge::CPreviewBridge(PreviewJob& job, CReplayModule& engine) : job_(job), engine_(engine) {
  table_.PreviewEnd = &PreviewEndSlot;
  table_.PreviewGetNames = &PreviewGetNamesSlot;
  table_.PreviewGetJobInfo = &PreviewGetJobInfoSlot;
  table_.PreviewGetPageInfo = &PreviewGetPageInfoSlot;
  table_.PreviewSetPageSelect = &PreviewSetPageSelectSlot;
  table_.PreviewGetAreaCount = &PreviewGetAreaCountSlot;
  table_.PreviewGetAreaIds = &PreviewGetAreaIdsSlot;
  table_.PreviewGetAreaRect = &PreviewGetAreaRectSlot;
  table_.PreviewIsReady = &PreviewIsReadySlot;
  table_.PreviewGetWatermark = &PreviewGetWatermarkSlot;
  table_.PreviewSetWatermark = &PreviewSetWatermarkSlot;
  table_.PreviewRenderBands = &PreviewRenderBandsSlot;
  table_.PreviewReserved1 = &PreviewReservedSlot;
  table_.PreviewReserved2 = &PreviewReservedSlot;
  table_.PreviewStopRender = &PreviewStopRenderSlot;
}

CPreviewBridge::~CPreviewBridge() {
  if (thread_ != nullptr) {
    // The thread runs the library's code and uses this bridge, so both must outlast it. The wait
    // has no limit: whoever destroys the bridge early has to call Cancel first.
    WaitForSingleObject(thread_->m_hThread, INFINITE);
    delete thread_;
  }
  if (library_ != nullptr) FreeLibrary(library_);
}

void CPreviewBridge::Start() {
  const std::string base = job_.GetCatalogueString(kCataloguePreviewLibrary);
  const std::string name = base + ".dll";
  // The test is on the bare catalogue string, since the name with ".dll" added is never empty.
  if (!base.empty() && IsPlainLibraryName(name.c_str())) library_ = LoadLibraryA(name.c_str());
  if (library_ == nullptr) {
    LockGuard guard(lock_);
    result_ = kPreviewPrint;
    return;
  }
  // A library without this entry keeps the base version, which selects the shorter records and the
  // InitPreview form without flags.
  if (auto get_version = platform::EntryAs<PreviewGetDLLVersionFunction>(GetProcAddress(library_, "GetDLLVersion"))) {
    version_ = get_version();
  }
  const DWORD flags = job_.CanEditWatermark() ? 0 : kPreviewNoWatermarkEditing;
  // Created suspended so that InitInstance cannot run before Setup has given the thread its
  // bridge, table and entry points.
  CWinThread* thread = AfxBeginThread(RUNTIME_CLASS(CPreviewProc), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  if (thread == nullptr) {
    LockGuard guard(lock_);
    result_ = kPreviewPrint;
    return;
  }
  thread_ = static_cast<CPreviewProc*>(thread);
  // Otherwise the framework would delete the thread object when the thread ends, and the
  // destructor would wait on and delete a dangling pointer.
  thread_->m_bAutoDelete = FALSE;
  if (!thread_->Setup(library_, this, flags, version_)) {
    LockGuard guard(lock_);
    result_ = kPreviewPrint;
  }
  // Resumed even when Setup failed: InitInstance then returns at once, whereas a thread left
  // suspended would block the destructor for ever.
  thread_->ResumeThread();
}

bool CPreviewBridge::HasEnded() {
  LockGuard guard(lock_);
  // Both halves are needed. Before the frame is registered the window is NULL but the result is
  // still running; after End the result is set but the frame may still be open.
  return window_ == nullptr && result_ != kPreviewRunning;
}

int CPreviewBridge::result() {
  LockGuard guard(lock_);
  return result_;
}

HWND CPreviewBridge::window() {
  LockGuard guard(lock_);
  return window_;
}

void CPreviewBridge::RegisterWindow(HWND window) {
  LockGuard guard(lock_);
  window_ = window;
  // Delivers a cancel that arrived before there was a frame to post it to, and does so once.
  if (window_ != nullptr && cancel_pending_) {
    cancel_pending_ = false;
    PostMessageA(window_, WM_COMMAND, ID_PREVIEW_CANCEL, 0);
  }
}

void CPreviewBridge::ClearWindow() {
  LockGuard guard(lock_);
  window_ = nullptr;
  // A preview that closed without answering (or never made its frame) lets
  // the job print rather than leave the replay thread waiting for an answer.
  if (result_ == kPreviewRunning) result_ = kPreviewPrint;
}

void CPreviewBridge::SetPagesAnnounced(int pages) {
  LockGuard guard(lock_);
  pages_announced_ = pages;
}

void CPreviewBridge::Cancel() {
  LockGuard guard(lock_);
  if (window_ != nullptr) {
    // Posted, not sent: the lock is held here, and a sent message would wait for a frame whose
    // callbacks need the same lock.
    PostMessageA(window_, WM_COMMAND, ID_PREVIEW_CANCEL, 0);
  } else {
    cancel_pending_ = true;
  }
}

bool CPreviewBridge::IsAnswerablePage(int page) {
  LockGuard guard(lock_);
  // Tests the end of the run and the page range under one hold of the lock, so both belong to the
  // same moment.
  const bool ended = window_ == nullptr && result_ != kPreviewRunning;
  return !ended && page >= 1 && page <= pages_announced_;
}

// At least 1, because the page arithmetic divides by it.
int CPreviewBridge::Positions() { return std::max(job_.GetTileCount(), 1); }

PREVIEWPAGEINFO CPreviewBridge::PageInfo(int page) {
  const int positions = Positions();
  // Relies on the caller having checked that the page is at least 1. With 4 positions, pages 1 to
  // 4 lie on sheet 0 and page 5 starts sheet 1.
  const int sheet = (page - 1) / positions;
  return ComputePageInfo(ReadSheetLayout(job_, sheet), page, job_.GetPagesPerSheet(), positions);
}

void CPreviewBridge::End(int print) {
  LockGuard guard(lock_);
  // The first answer stands; later calls change nothing. The run still counts as open until
  // ClearWindow has removed the frame.
  if (result_ == kPreviewRunning) result_ = print != 0 ? kPreviewPrint : kPreviewCancel;
}

int CPreviewBridge::GetNames(char* buffer) {
  if (buffer == nullptr || HasEnded() || job_.GetSheetsLoaded() <= 0) return 0;
  // Collected in a local block, so the caller's buffer stays untouched when a path cannot be read.
  // That buffer must hold kPreviewNamesSize bytes.
  char names[kPreviewNamesSize] = {};
  if (job_.GetWatermarkFilePath(0, names) < 0 || job_.GetWatermarkLibraryPath(0, names + kOptionPathSize) < 0 ||
      job_.GetWatermarkResourcePath(0, names + 2 * kOptionPathSize) < 0) {
    return 0;
  }
  // The paths are read as raw bytes and need not be terminated, so the last byte of each 260-byte
  // field is forced to zero, at 259, 519 and 779.
  for (int i = 0; i < 3; ++i) names[(i + 1) * kOptionPathSize - 1] = '\0';
  CopyField(names + kPreviewHelpNameOffset, kOptionPathSize, job_.GetCatalogueString(kCatalogueHelpFile));
  std::memcpy(buffer, names, sizeof names);
  return 1;
}

int CPreviewBridge::GetJobInfo(PREVIEWJOBINFO* info) {
  // At least one sheet must be loaded, as resolution, colour mode, mirroring and geometry are all
  // taken from sheet 0.
  if (info == nullptr || HasEnded() || job_.GetSheetsLoaded() <= 0) return 0;
  PREVIEWJOBINFO job{};
  job.size = sizeof(PREVIEWJOBINFO);
  job.copies = job_.GetCopies();
  job.resolution = static_cast<DWORD>(job_.GetResolution(0));
  job.pages_per_sheet = static_cast<DWORD>(job_.GetPagesPerSheet());
  job.reverse_order = job_.IsReverseOrder() ? 1 : 0;
  CopyField(job.document_name, sizeof job.document_name, job_.GetDocumentName());
  CopyField(job.output_name, sizeof job.output_name, job_.GetOutputName());
  CopyField(job.printer_name, sizeof job.printer_name, job_.GetPrinterName());
  job.colour_mode = job_.GetColourModeFlag(0) ? 1 : 0;
  job.mirrored = job_.IsMirrored(0) ? 1 : 0;
  DWORD geometry[kGeometryBlockWords] = {};
  job_.GetGeometryBlock(0, geometry);
  // The values 1 and 2 trade places: a geometry word of 2 is reported as 1, a 1 as 2, and anything
  // else as 0. A block that cannot be read is zeroed and so gives 0.
  job.continuation_mode = geometry[14] == 2 ? 1 : geometry[14] == 1 ? 2 : 0;
  job.no_watermark = job.continuation_mode != 0 ? 1 : 0;
  // A base version library has a shorter record; copying the full one would write past the end of
  // its buffer. GetPageInfo does the same.
  std::memcpy(info, &job, version_ == kPreviewBaseVersion ? kPreviewJobInfoSize103 : sizeof job);
  return 1;
}

int CPreviewBridge::GetPageInfo(int page, PREVIEWPAGEINFO* info) {
  if (info == nullptr || !IsAnswerablePage(page)) return 0;
  const PREVIEWPAGEINFO computed = PageInfo(page);
  std::memcpy(info, &computed, version_ == kPreviewBaseVersion ? kPreviewPageInfoSize103 : sizeof computed);
  return 1;
}

int CPreviewBridge::SetPageSelect(int page, int select) {
  if (!IsAnswerablePage(page)) return 0;
  const int positions = Positions();
  // Splits the page into sheet and position, both from 0: with 4 positions, page 6 becomes sheet
  // 1, position 1.
  job_.AddPageSelection(SelectionEntry{(page - 1) / positions, (page - 1) % positions, select});
  return 1;
}

int CPreviewBridge::GetAreaCount(int page) {
  // Checks only that the page was announced, so unlike the other page callbacks it still answers
  // after the run has ended.
  LockGuard guard(lock_);
  return page >= 1 && page <= pages_announced_ ? 1 : 0;
}

int CPreviewBridge::GetAreaIds(int page, int* flags, int* ids) {
  if (flags == nullptr || ids == nullptr || !IsAnswerablePage(page)) return 0;
  *flags = 0;
  // The single area of a page has id 0, the id RenderBands looks for in a band.
  ids[0] = 0;
  return 1;
}

int CPreviewBridge::GetAreaRect(int page, int kind, int, PREVIEWAREA* area) {
  // Only kind 0 is answered. The area id is ignored, since a page has one area.
  if (area == nullptr || kind != 0 || !IsAnswerablePage(page)) return 0;
  const PREVIEWPAGEINFO info = PageInfo(page);
  *area = PREVIEWAREA{0, info.page_frame, info.images[0]};
  return 1;
}

int CPreviewBridge::GetWatermark(WATERMARKINFO* watermark) {
  if (watermark == nullptr || HasEnded()) return 0;
  // Stays -1 when the job has no watermark option, and the call still succeeds. SetWatermark
  // treats a negative index as off.
  watermark->entry_index = -1;
  WatermarkBlock block{};
  // The block begins with a DWORD on/off flag, which SetWatermark writes; the preview's record
  // follows at byte 4.
  if (job_.GetWatermark(&block)) std::memcpy(watermark, block.data() + 4, sizeof(WATERMARKINFO));
  return 1;
}

int CPreviewBridge::SetWatermark(const WATERMARKINFO* watermark) {
  if (watermark == nullptr || HasEnded()) return 0;
  WatermarkBlock block{};
  const DWORD on = watermark->entry_index >= 0 ? 1 : 0;
  std::memcpy(block.data(), &on, sizeof on);
  std::memcpy(block.data() + 4, watermark, sizeof(WATERMARKINFO));
  job_.SetWatermark(block);
  return 1;
}

int CPreviewBridge::RenderBands(int page, int count, PREVIEWBAND* table, int scale) {
  if (count <= 0 || table == nullptr || !IsAnswerablePage(page)) return 0;
  const int positions = Positions();
  const int sheet = (page - 1) / positions;
  HGLOBAL props = job_.GetSheetProps(sheet);
  ReplayJobHandle replay_job = job_.GetReplayJob();
  const std::int64_t resolution = std::max(job_.GetResolution(sheet), 0);
  const std::int64_t zoom = std::clamp(scale, 0, kFullScale);
  // Scale is in ten-thousandths of the sheet's resolution: 600 at scale 5000 asks for 300. Scales
  // outside 0 to 10000 are clamped.
  PreviewRequest request{8, 0, static_cast<WORD>(resolution * zoom / kFullScale)};
  PreviewGeometry geometry{};
  if (!engine_.ReplayInitPreview(replay_job, props, &request, &geometry)) return 0;
  const std::uint64_t width = geometry.preview_width;
  const std::uint64_t height = geometry.preview_height;
  // Rows hold 3 bytes a pixel, padded to a multiple of 4 as bitmaps require: a width of 101 needs
  // 303 bytes and takes 304.
  const std::uint64_t rows = ((width * 3 + 3) & ~std::uint64_t{3}) * height;
  // Keeps header plus rows within a DWORD, the type in which the sizes are passed.
  if (rows > 0xFFFFFFFFu - kBitmapHeaderSize) return 0;
  // A size query: the first band gets the byte count of the rows, without the 40-byte header, and
  // the call returns 0 with nothing rendered.
  if (table[0].buffer == nullptr || table[0].size == 0) {
    table[0].size = static_cast<DWORD>(rows);
    return 0;
  }
  // A band is rendered only if its first area id is 0; the others are skipped and their buffers
  // neither checked nor written.
  auto rendered = [](const PREVIEWBAND& band) {
    return band.area_ids != nullptr && band.area_count != 0 && band.area_ids[0] == 0;
  };
  // Every band to render must hold the header and the rows before any is written.
  for (int i = 0; i < count; ++i) {
    if (rendered(table[i]) && (table[i].buffer == nullptr || table[i].size < kBitmapHeaderSize + rows)) return 0;
  }
  int result = 0;
  for (int i = 0; i < count; ++i) {
    PREVIEWBAND& band = table[i];
    if (!rendered(band)) continue;
    std::vector<ReplayJournalHandle> journals;
    if (!job_.GetSheetJournals(sheet, &journals)) return 0;
    BITMAPINFOHEADER header{};
    header.biSize = kBitmapHeaderSize;
    header.biWidth = static_cast<LONG>(width);
    // A negative height marks the bitmap as top-down, with its first row at the top.
    header.biHeight = -static_cast<LONG>(height);
    header.biPlanes = 1;
    header.biBitCount = 24;
    std::memcpy(band.buffer, &header, sizeof header);
    ReplaySheetInfo info{};
    info.reserved0 = sizeof(ReplaySheetInfo);
    // With several positions the engine is told which tile of the sheet to draw, counted from 0:
    // page 6 with 4 positions is placement 1.
    if (positions > 1) {
      info.flags = 2;
      info.first_placement = static_cast<DWORD>((page - 1) % positions);
    } else {
      info.flags = 8;
    }
    info.reserved[2] = static_cast<DWORD>(width + 1);
    info.reserved[3] = static_cast<DWORD>(height + 1);
    result = engine_.ReplayGetPreviewBits(replay_job, band.buffer + kBitmapHeaderSize, band.size - kBitmapHeaderSize,
                                          journals.data(), static_cast<WORD>(journals.size()), &info);
  }
  return result;
}

void CPreviewBridge::StopRender() {
  // Does not take the bridge's lock or check for the end of the run; a job without a replay handle
  // is left alone.
  ReplayJobHandle replay_job = job_.GetReplayJob();
  if (replay_job != nullptr) engine_.ReplaySetJob(replay_job, kReplayStop);
}

}  // namespace jobkeep
