// The frame's watermark: the job's current watermark and the table of the
// watermark data file, the watermark library's dialog, the reset, and the
// handover of a changed watermark at print.
#include <cstring>

#include "app/preview_app.h"
#include "frame/main_frame.h"
#include "frame/page_view.h"
#include "layout/watermark_geometry.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/ui/dialogs.h"
#include "watermark/watermark_bitmap.h"

namespace peekview {

namespace {

constexpr UINT IDS_WATERMARK_FILE = 32835;
// The names block is made of 260-byte fields: the data file at 0, the watermark library at 260 and
// its resource library at 520. Copies go into zeroed buffers of 261 bytes, so a name that fills
// its field still ends in a zero.
constexpr std::size_t kNameBytes = 260;
constexpr std::size_t kLibraryName = 260;
constexpr std::size_t kResourceName = 520;

using WatermarkDialogFunction = HGLOBAL (*)(HWND owner, HMODULE resources, WATERMARKINFO* table, int* count,
                                            DWORD* index, DWORD header_value, int width, int height, int, int, int,
                                            int, int, void* help);
using CreateTextWatermarkBitmapFunction = void (*)(WATERMARKINFO entry, char* path);

// A library loaded by its path for one use.
class LoadedLibrary {
 public:
  // An empty name or a failed load leaves module_ null. Find then returns null as well, so callers
  // can test the function pointer alone.
  explicit LoadedLibrary(const char* names, std::size_t at) {
    char path[kNameBytes + 1] = {};
    std::memcpy(path, names + at, kNameBytes);
    if (path[0] != '\0') module_ = LoadLibraryA(path);
  }
  ~LoadedLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  HMODULE get() const { return module_; }
  template <typename Function>
  Function Find(const char* name) const {
    if (module_ == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_ = nullptr;
};

void ShowWatermarkFileMessage() {
  CString text, caption;
  text.LoadString(IDS_WATERMARK_FILE);
  caption.LoadString(IDS_TITLE);
  ::MessageBoxA(nullptr, text, caption, MB_OK);
}

// Null as long as no table block is held, which callers check before they index.
WATERMARKINFO* TableEntries(const WatermarkTable& table) {
  return static_cast<WATERMARKINFO*>(table.block.get());
}

}  // namespace

BOOL CMainFrame::ReadWatermarkFile(const char* path) {
  // The qualifier is needed because the member function hides the free function of the same name.
  // A file that cannot be opened brings up a message; other failures are reported through the
  // FALSE result alone.
  const WatermarkFileResult result = peekview::ReadWatermarkFile(path, watermark_table_);
  if (result == WatermarkFileResult::kCannotOpen) ShowWatermarkFileMessage();
  return result == WatermarkFileResult::kDone ? TRUE : FALSE;
}

BOOL CMainFrame::WriteWatermarkFile(const char* path, const WATERMARKINFO* table, int count) {
  const WatermarkFileResult result =
      peekview::WriteWatermarkFile(path, reinterpret_cast<const std::uint8_t*>(table), count);
  if (result == WatermarkFileResult::kCannotOpen) ShowWatermarkFileMessage();
  return result == WatermarkFileResult::kDone ? TRUE : FALSE;
}

bool CMainFrame::WatermarkEditable() const {
  CPreviewApp& app = PreviewApp();
  return (app.flags & kPreviewNoWatermarkEditing) == 0 && app.pages.JobInfo().no_watermark == 0;
}

// Rebuilds the current watermark from the host and the table from the data file. With renew_texts
// nonzero, as at undo, the pictures of the entries of kind 0 are made again from the values just
// read.
void CMainFrame::LoadCurrentWatermark(int renew_texts) {
  CPreviewApp& app = PreviewApp();
  // Reset before the first exit, so a preview that may not ask the host is left with no entry
  // chosen and no picture.
  app.watermark.entry_index = -1;
  app.watermark.picture_path[0] = '\0';
  // A preview that has its answer (a page that could not be read) asks the host nothing more.
  if (closing_) return;
  const PREVIEWCALLBACKS* callbacks = app.Callbacks();
  if (!WatermarkEditable() || callbacks == nullptr || callbacks->PreviewGetWatermark == nullptr ||
      callbacks->PreviewGetWatermark(app.Context(), &app.watermark) != 1) {
    return;
  }
  char names[kPreviewNamesSize] = {};
  if (app.GetNames(names) != 0) {
    // The old table is dropped before reading. The result of the read is not tested here; the loop
    // below checks for a null table instead.
    watermark_table_ = WatermarkTable{};
    char path[kNameBytes + 1] = {};
    std::memcpy(path, names, kNameBytes);
    ReadWatermarkFile(path);
    if (renew_texts != 0) {
      LoadedLibrary library(names, kLibraryName);
      if (auto make = library.Find<CreateTextWatermarkBitmapFunction>("CreateTextWatermarkBitmap")) {
        WATERMARKINFO* entries = TableEntries(watermark_table_);
        for (int i = 0; entries != nullptr && i < watermark_table_.count; ++i) {
          // The entry goes in by value, while the path argument points into the table itself, so a
          // path written by the function lands in the entry.
          if (entries[i].kind == 0) make(entries[i], entries[i].picture_path);
        }
      }
    }
  }
  if (app.watermark.entry_index < 0 || app.watermark.picture_path[0] == '\0') return;
  char picture_path[kNameBytes + 1] = {};
  std::memcpy(picture_path, app.watermark.picture_path, kNameBytes);
  if (!app.LoadWatermarkPicture(picture_path)) return;
  PREVIEWPAGEINFO record{};
  // The placement needs the picture's size and the paper's size, so it comes after the picture is
  // loaded and depends on current_page.
  if (app.GetPageInfo(app.current_page, &record) == 0) return;
  const CWatermarkBitmap* picture = app.WatermarkPicture();
  PlaceLoadedWatermark(app.watermark, picture->Width(), picture->Height(), static_cast<long>(record.paper_width),
                       static_cast<long>(record.paper_height), app.pages.JobInfo().mirrored != 0);
}

void CMainFrame::MarkWatermarkChanged() {
  watermark_changed_ = 1;
  SetViewButton(ID_EDIT_UNDO, TB_ENABLEBUTTON, TRUE);
}

// Runs the library's dialog on the table and adopts the table it returns if anything differs. The
// table holds entries unmirrored while app.watermark is in the page's mirrored form, so a mirrored
// job converts on the way in and again on the way out.
void CMainFrame::OnWatermarkProperties() {
  CPreviewApp& app = PreviewApp();
  const SHORT remembered = app.watermark.entry_index;
  const bool mirrored = app.pages.JobInfo().mirrored != 0;
  // Stays empty if the current page is not found, and the dialog then gets a width and height of
  // 0.
  RECT first{};
  if (const CPreviewPage* page = app.pages.FindPage(app.current_page)) first = page->PlacementRect(0);
  char names[kPreviewNamesSize] = {};
  app.GetNames(names);
  LoadedLibrary library(names, kLibraryName);
  if (library.get() == nullptr) return;
  // Both libraries stay loaded until the method returns, which covers the whole dialog call.
  LoadedLibrary resources(names, kResourceName);
  // The block is 262 bytes: the 260-byte help name followed by a 16-bit flag word at offset 260.
  // The word is 1, or 3 for a mirrored job.
  BYTE help[kNameBytes + 2] = {};
  std::memcpy(help, names + kPreviewHelpNameOffset, kNameBytes);
  const WORD help_flags = mirrored ? 3 : 1;
  std::memcpy(help + kNameBytes, &help_flags, sizeof help_flags);
  WATERMARKINFO* entries = TableEntries(watermark_table_);
  const int old_count = watermark_table_.count;
  // Only an entry of the table is stored into.
  if (entries != nullptr && remembered >= 0 && remembered < old_count) {
    // Puts the present state, including a dragged position, into the table. The dialog starts from
    // it, and the comparison afterwards is made against it.
    entries[remembered] = app.watermark;
    if (mirrored) MirrorWatermark(entries[remembered]);
  }
  auto dialog = library.Find<WatermarkDialogFunction>("WatermarkDialog");
  if (dialog == nullptr) return;
  int count = old_count;
  // The index crosses as an unsigned 16-bit value: -1 becomes 65535 here, and the cast of the low
  // word after the call turns 65535 back into -1.
  DWORD index = static_cast<WORD>(remembered);
  HGLOBAL returned = dialog(m_hWnd, resources.get(), entries, &count, &index, watermark_table_.header_value & 0xFFFF,
                            static_cast<int>(first.right - first.left), static_cast<int>(first.bottom - first.top), 5,
                            5, 5, 5, 0, help);
  if (returned == nullptr) return;
  // Takes ownership at once, so the block is released on the unchanged path too.
  std::unique_ptr<void, FreeGlobalBlock> adopted(returned);
  const SHORT chosen = static_cast<SHORT>(index & 0xFFFF);
  if (count < 0) count = 0;
  // A table of another length differs; the same length is compared byte for byte.
  const bool changed = entries == nullptr || count != old_count || chosen != remembered ||
                       std::memcmp(entries, returned, static_cast<std::size_t>(count) * sizeof(WATERMARKINFO)) != 0;
  if (!changed) return;
  watermark_table_.block = std::move(adopted);
  watermark_table_.count = count;
  // The assignment above released the old block, so the earlier pointer is stale and must be
  // fetched again.
  entries = TableEntries(watermark_table_);
  if (chosen < 0 || chosen >= count) {
    app.watermark.entry_index = -1;
  } else {
    app.watermark = entries[chosen];
    // The position in the table replaces whatever index the entry itself carried, because later
    // stores use it as a subscript.
    app.watermark.entry_index = chosen;
    char picture_path[kNameBytes + 1] = {};
    std::memcpy(picture_path, app.watermark.picture_path, kNameBytes);
    app.LoadWatermarkPicture(picture_path);
    if (mirrored) MirrorWatermark(app.watermark);
  }
  if (PageView() != nullptr) PageView()->Invalidate(TRUE);
  MarkWatermarkChanged();
}

// Reads the host's watermark and the data file again, which discards the changes held in memory.
// The flag and the button are cleared afterwards.
void CMainFrame::OnEditUndo() {
  LoadCurrentWatermark(1);
  SetViewButton(ID_EDIT_UNDO, TB_ENABLEBUTTON, FALSE);
  watermark_changed_ = 0;
  if (PageView() != nullptr) PageView()->Invalidate(TRUE);
}

void CMainFrame::HandOverWatermark(const char* names) {
  CPreviewApp& app = PreviewApp();
  // Works on a copy, so unmirroring and clearing fields does not disturb the watermark on display.
  WATERMARKINFO handed = app.watermark;
  if (app.pages.JobInfo().mirrored != 0) MirrorWatermark(handed);
  WATERMARKINFO* entries = TableEntries(watermark_table_);
  if (entries != nullptr) {
    if (handed.entry_index >= 0 && handed.entry_index < watermark_table_.count) entries[handed.entry_index] = handed;
    char path[kNameBytes + 1] = {};
    std::memcpy(path, names, kNameBytes);
    WriteWatermarkFile(path, entries, watermark_table_.count);
  }
  // Done after the table was written: the file keeps the rectangle, while the host gets zeros for
  // any position below kFreePosition.
  if (handed.position < kFreePosition) handed.left = handed.top = handed.right = handed.bottom = 0;
  // With no entry chosen, both paths are emptied so the host does not receive the picture of an
  // earlier choice.
  if (handed.entry_index < 0) {
    std::memset(handed.picture_path, 0, sizeof handed.picture_path);
    std::memset(handed.second_path, 0, sizeof handed.second_path);
  }
  const PREVIEWCALLBACKS* callbacks = app.Callbacks();
  if (callbacks != nullptr && callbacks->PreviewSetWatermark != nullptr) {
    callbacks->PreviewSetWatermark(app.Context(), &handed);
  }
}

void CMainFrame::OnUpdateWatermarkProperties(CCmdUI* ui) {
  // Stays disabled until OnDraw has seen the first finished render and cleared
  // first_render_pending.
  ui->Enable(document_started_ != 0 && PreviewApp().first_render_pending == 0 &&
             PreviewApp().pages.JobInfo().no_watermark == 0);
}

void CMainFrame::OnUpdateEditUndo(CCmdUI* ui) { ui->Enable(document_started_ != 0 && watermark_changed_ != 0); }

}  // namespace peekview
