// What the queue shows of a job before it runs: the paper texts and the page
// estimate, read from the first sheet's print properties.
#include <new>

#include "bindings/print_props_module.h"
#include "journal/journal.h"

namespace jobkeep {

namespace {

constexpr int kOptionLayout = 3;
constexpr int kOptionTiles = 4;
constexpr int kOptionCopies = 7;
constexpr int kTileEntrySize = 84;
constexpr int kTileBufferSize = 2100;  // at most 25 entries
constexpr int kMaximumTiles = kTileBufferSize / kTileEntrySize;
constexpr int kPaperTextSize = 260;

// Releases a print-properties handle of a binding when it goes out of scope.
class PropertiesHandle {
 public:
  PropertiesHandle(CPrintPropsModule& props, const char* path) : props_(props), handle_(props.CreatePrintProperties(path)) {}
  ~PropertiesHandle() {
    if (handle_) props_.ReleasePrintProperties(handle_);
  }
  PropertiesHandle(const PropertiesHandle&) = delete;
  PropertiesHandle& operator=(const PropertiesHandle&) = delete;
  HGLOBAL get() const { return handle_; }

 private:
  CPrintPropsModule& props_;
  HGLOBAL handle_;
};

}  // namespace

const char* CJournal::GetPaperString(int kind) {
  if (kind != 3 && kind != 4) {
    status_ = kJournalInvalid;
    return "";
  }
  std::string& cached = paper_strings_[kind - 3];
  if (!cached.empty()) return cached.c_str();
  const std::string printer = Lookup(kKeyPrinterName, true);
  if (status_ != kJournalOk || printer.empty()) return "";
  // Without a properties file there is nothing to read: no binding is made.
  const char* properties = GetSheetPropertiesPath(0);
  if (properties == nullptr || *properties == '\0') {
    status_ = kJournalOk;
    return "";
  }
  CPrintPropsModule props(printer.c_str());
  return GetPaperString(kind, props);
}

const char* CJournal::GetPaperString(int kind, CPrintPropsModule& props) {
  status_ = kJournalOk;
  if (kind != 3 && kind != 4) {
    status_ = kJournalInvalid;
    return "";
  }
  std::string& cached = paper_strings_[kind - 3];
  if (!cached.empty()) return cached.c_str();
  const std::string path = GetSheetPropertiesPath(0);
  if (path.empty()) return "";
  PropertiesHandle handle(props, path.c_str());
  status_ = kJournalOk;
  if (!handle.get()) return "";
  char text[kPaperTextSize] = {};
  props.Get_PaperString(handle.get(), kind, text, kPaperTextSize);
  text[kPaperTextSize - 1] = '\0';
  try {
    cached = text;
  } catch (const std::bad_alloc&) {
    status_ = kJournalNoMemory;
    return "";
  }
  return cached.c_str();
}

DWORD CJournal::EstimatePages() {
  Parse();
  // The first sheet's properties, once read, give the same pages per sheet
  // again; a binding (a library and a catalogue) is made only to read them.
  const char* properties = GetSheetPropertiesPath(0);
  if (pages_per_sheet_ != 0 || properties == nullptr || *properties == '\0') {
    const DWORD sheets = static_cast<DWORD>(CountSheets());
    status_ = kJournalOk;
    return pages_per_sheet_ != 0 ? sheets * pages_per_sheet_ : sheets;
  }
  const std::string printer = Lookup(kKeyPrinterName, true);
  CPrintPropsModule props(printer.c_str());
  return EstimatePages(props);
}

DWORD CJournal::EstimatePages(CPrintPropsModule& props) {
  const DWORD sheets = static_cast<DWORD>(CountSheets());
  DWORD copies = 1;
  DWORD factor = 1;
  const std::string path = GetSheetPropertiesPath(0);
  status_ = kJournalOk;
  if (path.empty()) return sheets;
  PropertiesHandle handle(props, path.c_str());
  if (handle.get()) {
    std::int32_t value = 0;
    if (props.Get_ReplayOption(handle.get(), kOptionCopies, 1, &value, 4) && value > 0) {
      copies = static_cast<DWORD>(value);
    }
    std::int32_t layout = 0;
    if (props.Get_ReplayOption(handle.get(), kOptionLayout, 1, &layout, 4) && layout < 0) {
      unsigned char tiles[kTileBufferSize] = {};
      if (props.Get_ReplayOption(handle.get(), kOptionTiles, 1, tiles, kTileBufferSize)) {
        const int count = layout < -kMaximumTiles ? kMaximumTiles : -layout;
        DWORD selected = 0;
        for (int i = 0; i < count; ++i) {
          const unsigned char* entry = tiles + i * kTileEntrySize;
          selected += (entry[0] | entry[1] | entry[2] | entry[3]) != 0;
        }
        factor = selected;
      }
    }
  }
  if (handle.get()) pages_per_sheet_ = factor * copies;
  return sheets * factor * copies;
}

}  // namespace jobkeep
