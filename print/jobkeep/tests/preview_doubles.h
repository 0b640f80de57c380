// Doubles for the preview bridge: a job whose replay options are plain
// fields, and a replay engine that renders a fixed preview size by filling
// the whole buffer it is given.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bindings/replay_module.h"
#include "preview/preview_job.h"

namespace jobkeep::testing {

// Methods that take a sheet index ask Loaded first, so raising sheets is enough to make another
// sheet appear with the same option values. Atomic fields may change while another thread runs the
// preview; the plain ones must be set before the job is shared.
class FakePreviewJob : public PreviewJob {
 public:
  bool IsAborting() override { return aborting.load(); }
  int AllSheetsKnown() override { return all_known.load(); }
  // Counts the call and reports success without touching sheets, so a test that wants a new sheet
  // has to raise that field itself.
  bool LoadNewSheets() override {
    ++loads;
    return true;
  }
  int GetSheetsLoaded() override { return sheets.load(); }
  int GetTileCount() override { return tiles; }
  int GetPagesPerSheet() override { return pages_per_sheet; }
  DWORD GetCopies() override { return copies; }
  int IsReverseOrder() override { return reverse; }
  int IsCopyDocumentMode() override { return copy_document; }
  std::string GetPrinterName() override { return "Demo Printer"; }
  std::string GetOutputName() override { return "LPT1:"; }
  std::string GetDocumentName() override { return "Holiday letter"; }
  ReplayJobHandle GetReplayJob() override { return reinterpret_cast<ReplayJobHandle>(0x5000); }
  std::string GetCatalogueString(int id) override {
    auto found = catalogue.find(id);
    return found != catalogue.end() ? found->second : "";
  }
  bool Loaded(int sheet) { return sheet >= 0 && sheet < sheets.load(); }
  int GetResolution(int sheet) override { return Loaded(sheet) ? resolution : 0; }
  // The output is written in both cases, zeroed for a sheet that is not loaded, so no stale values
  // remain beside the 0 result.
  int GetMargins(int sheet, RECT* out) override {
    *out = Loaded(sheet) ? margins : RECT{};
    return Loaded(sheet);
  }
  int GetPrintableSize(int sheet, SIZE* out) override {
    *out = Loaded(sheet) ? printable : SIZE{};
    return Loaded(sheet);
  }
  int GetGeometryBlock(int sheet, DWORD* block) override {
    // Cleared first, because the copy is skipped for an unloaded sheet; block must have room for
    // kGeometryBlockWords DWORDs.
    std::fill(block, block + kGeometryBlockWords, 0);
    if (Loaded(sheet)) std::copy(geometry, geometry + kGeometryBlockWords, block);
    return Loaded(sheet);
  }
  int GetRotation(int sheet) override { return Loaded(sheet) ? rotation : 0; }
  int GetAutoRotate(int sheet) override { return Loaded(sheet) ? auto_rotate : 0; }
  int GetLayoutTable(int sheet, BYTE* buffer, int size) override {
    // -1 means the sheet is not loaded, while a loaded sheet with an empty table gives 0. A table
    // shorter than size is copied as far as it goes, and the rest of buffer keeps its old
    // contents.
    if (!Loaded(sheet)) return -1;
    const int n = std::min(size, static_cast<int>(layout.size()));
    std::memcpy(buffer, layout.data(), static_cast<std::size_t>(n));
    return n;
  }
  int IsMirrored(int sheet) override { return Loaded(sheet) ? mirrored : 0; }
  int GetColourModeFlag(int sheet) override { return Loaded(sheet) ? colour_flag : 0; }
  int CanEditWatermark() override { return can_edit_watermark; }
  int Path(int sheet, const std::string& path, char* buffer) {
    if (!Loaded(sheet) || path.empty()) return -1;
    // Clearing the whole field first makes a shorter path end in zeros. The result is the field
    // size, not the path's length.
    std::memset(buffer, 0, kOptionPathSize);
    std::memcpy(buffer, path.data(), std::min<std::size_t>(path.size(), kOptionPathSize));
    return kOptionPathSize;
  }
  int GetWatermarkFilePath(int sheet, char* buffer) override { return Path(sheet, watermark_file, buffer); }
  int GetWatermarkLibraryPath(int sheet, char* buffer) override { return Path(sheet, watermark_library, buffer); }
  int GetWatermarkResourcePath(int sheet, char* buffer) override { return Path(sheet, watermark_resources, buffer); }
  int GetWatermark(WatermarkBlock* block) override {
    std::lock_guard<std::mutex> guard(mutex);
    // block stays untouched when there is no watermark. SetWatermark does not raise has_watermark,
    // so a test sets that flag itself to have a block returned.
    if (!has_watermark) return 0;
    *block = watermark;
    return 1;
  }
  void SetWatermark(const WatermarkBlock& block) override {
    std::lock_guard<std::mutex> guard(mutex);
    watermark = block;
    ++watermarks_set;
  }
  void AddPageSelection(const SelectionEntry& entry) override {
    std::lock_guard<std::mutex> guard(mutex);
    selections.push_back(entry);
  }
  HGLOBAL GetSheetProps(int sheet) override {
    // The offset from 0x1000 keeps sheet 0 non-null and tells sheets apart: sheet 2 gives 0x1002.
    // The handle points at nothing real and must not be locked or dereferenced.
    return Loaded(sheet) ? reinterpret_cast<HGLOBAL>(0x1000 + sheet) : nullptr;
  }
  bool GetSheetJournals(int sheet, std::vector<ReplayJournalHandle>* journals) override {
    if (!Loaded(sheet)) return false;
    journals->assign(1, reinterpret_cast<ReplayJournalHandle>(0x2000 + sheet));
    return true;
  }

  // Sheet 0 of a plain page: 1000 x 2000 dots with margins 10, 20, 30, 40.
  void PlainSheet() {
    resolution = 360;
    margins = RECT{10, 20, 30, 40};
    printable = SIZE{1000, 2000};
    SetEntry(0, 1, 0, 0, RECT{0, 0, 1000, 2000}, 1000, 2000);
  }
  // Entries lie back to back. Seven words go to bytes 0 to 27 of an entry, width to 76 and height
  // to 80; the bytes between are left alone and are zero in a freshly grown table.
  void SetEntry(int entry, int selected, int x, int y, RECT image, int width, int height) {
    const std::size_t at = static_cast<std::size_t>(entry) * kPreviewLayoutEntrySize;
    // Grows but does not shrink, so entries may be set in any order; those skipped over are zero.
    if (layout.size() < at + kPreviewLayoutEntrySize) layout.resize(at + kPreviewLayoutEntrySize);
    const int words[] = {selected, x, y, image.left, image.top, image.right, image.bottom};
    std::memcpy(layout.data() + at, words, sizeof words);
    std::memcpy(layout.data() + at + 76, &width, 4);
    std::memcpy(layout.data() + at + 80, &height, 4);
  }

  // Guards watermark, watermarks_set and selections; a test that reads them while another thread
  // still runs must take it too.
  std::mutex mutex;
  std::atomic<bool> aborting{false};
  std::atomic<int> all_known{1};
  std::atomic<int> sheets{1};
  std::atomic<int> loads{0};
  int tiles = 1;
  int pages_per_sheet = 1;
  DWORD copies = 2;
  int reverse = 0;
  int copy_document = 0;
  int resolution = 0;
  RECT margins{};
  SIZE printable{};
  DWORD geometry[kGeometryBlockWords] = {};
  int rotation = 0;
  int auto_rotate = 0;
  int mirrored = 0;
  int colour_flag = 0;
  int can_edit_watermark = 1;
  std::vector<BYTE> layout;
  std::string watermark_file = "C:\\WINDOWS\\DEMO.WAT";
  std::string watermark_library = "C:\\WINDOWS\\SYSTEM\\WMARK.DLL";
  std::string watermark_resources = "C:\\WINDOWS\\SYSTEM\\WMARKRES.DLL";
  std::map<int, std::string> catalogue;
  bool has_watermark = false;
  WatermarkBlock watermark{};
  int watermarks_set = 0;
  std::vector<SelectionEntry> selections;
};

class FakePreviewEngine : public CReplayModule {
 public:
  BOOL ReplaySetJob(ReplayJobHandle, int command) override {
    set_job_commands.push_back(command);
    return TRUE;
  }
  BOOL ReplayInitPreview(ReplayJobHandle, HGLOBAL, const PreviewRequest* request, PreviewGeometry* out) override {
    // Noted before the failure branch, so the requested resolution can be checked even when
    // init_succeeds is false. In that case out is not written.
    requested_resolution = request->resolution;
    if (!init_succeeds) return FALSE;
    out->preview_width = width;
    out->preview_height = height;
    return TRUE;
  }
  BOOL ReplayGetPreviewBits(ReplayJobHandle, BYTE* buffer, DWORD size, ReplayJournalHandle const*, WORD count,
                            const ReplaySheetInfo* sheet) override {
    std::memset(buffer, 0x7F, size);
    bits_sizes.push_back(size);
    journal_counts.push_back(count);
    // Copied by value, so it stays readable after the call. It keeps the last sheet alone, while
    // the sizes and counts gain one element per call.
    last_sheet = *sheet;
    return TRUE;
  }

  bool init_succeeds = true;
  DWORD width = 5;
  DWORD height = 2;
  WORD requested_resolution = 0;
  std::vector<int> set_job_commands;
  std::vector<DWORD> bits_sizes;
  std::vector<WORD> journal_counts;
  ReplaySheetInfo last_sheet{};
};

}  // namespace jobkeep::testing
