// Lookups by key and by sheet, full paths, attributes and spool times.
#include <cstring>

#include "journal/journal.h"
#include "platform/clock.h"
#include "platform/date_time_format.h"

namespace jobkeep {

namespace {

// Lookups that miss return this text rather than null, so callers can read the result unchecked;
// status_ tells a missing key from an empty value.
constexpr const char* kEmpty = "";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* CJournal::Found(const char* value) {
  if (value != nullptr) return value;
  status_ = kJournalMissing;
  return kEmpty;
}

// The result points into values_, which a later read of the file may overwrite. With restart the
// file is looked at again and the search begins at the first entry; without it the search goes on
// from the shared cursor.
const char* CJournal::Lookup(int id, bool restart) {
  status_ = kJournalOk;
  if (restart) {
    cursor_ = 0;
    Parse();
  }
  for (; cursor_ < entries_.size(); ++cursor_) {
    // The cursor steps past the hit, so the next call without restart finds the next entry with
    // the same id, or a later one of another id.
    if (entries_[cursor_].id == id) return Value(entries_[cursor_++]);
  }
  status_ = kJournalMissing;
  return kEmpty;
}

// Sheets count from 0 in the order of their StartSheet lines, whatever number the line holds. The
// result is an index into entries_ as last read, or -1.
int CJournal::FindSheet(int n) const {
  if (n < 0) return -1;
  int seen = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].id == kKeyStartSheet && seen++ == n) return static_cast<int>(i);
  }
  return -1;
}

// A missing sheet gives null, while a missing key in a sheet that exists gives empty text; both
// set kJournalMissing. The file is not looked at again here.
const char* CJournal::LookupInSheet(int id, int sheet, int occurrence) {
  status_ = kJournalOk;
  const int start = FindSheet(sheet);
  if (start < 0) {
    status_ = kJournalMissing;
    return nullptr;
  }
  int seen = 0;
  for (std::size_t i = static_cast<std::size_t>(start) + 1; i < entries_.size(); ++i) {
    // Keeps the search out of the next sheet. A sheet still being written has no EndSheet yet, and
    // its search runs to the last entry.
    if (entries_[i].id == kKeyEndSheet) break;
    if (entries_[i].id == id && seen++ == occurrence) return Value(entries_[i]);
  }
  status_ = kJournalMissing;
  return kEmpty;
}

// Once found, the path is answered from the cache even after the entries are cleared; ParseNow
// relies on this to keep paths working when the journal has gone.
bool CJournal::GetSpoolPath() {
  status_ = kJournalOk;
  if (!spool_path_known_) {
    for (const Entry& entry : entries_) {
      if (entry.id == kKeySpoolPath) {
        spool_path_ = Value(entry);
        spool_path_known_ = true;
        break;
      }
    }
  }
  if (!spool_path_known_) status_ = kJournalMissing;
  return spool_path_known_;
}

const char* CJournal::GetSearchMask() {
  // The mask stays empty until the spool path is known, so a later call tries again. A spool path
  // of C:\spool gives C:\spool\~QN*.SJH.
  if (search_mask_.empty() && GetSpoolPath()) search_mask_ = spool_path_ + "\\~QN*.SJH";
  return search_mask_.c_str();
}

// The full paths share one buffer: the next call overwrites the text an earlier one returned, so
// copy it to keep it.
const char* CJournal::MakePath(const char* name) {
  if (!GetSpoolPath() || name == nullptr) {
    path_buffer_.clear();
    return path_buffer_.c_str();
  }
  path_buffer_ = spool_path_ + "\\" + name;
  return path_buffer_.c_str();
}

const char* CJournal::GetSheetPropertiesPath(int sheet) {
  status_ = kJournalOk;
  const int start = FindSheet(sheet);
  if (start >= 0) {
    // The search runs on past the sheet's end, as the journal writer may put the properties later.
    for (std::size_t i = static_cast<std::size_t>(start) + 1; i < entries_.size(); ++i) {
      if (entries_[i].id == kKeyPrintSheetProperties) return MakePath(Value(entries_[i]));
    }
  }
  status_ = kJournalMissing;
  return kEmpty;
}

const char* CJournal::GetDrawObjectPath() {
  const char* name = Lookup(kKeyDrawObject, true);
  // Checked before MakePath, whose call to GetSpoolPath resets status_ and would turn a missing
  // key into a path with no file name.
  if (status_ != kJournalOk) return kEmpty;
  return MakePath(name);
}

const char* CJournal::GetDrawCommandPath(int sheet, int index) {
  const char* name = LookupInSheet(kKeyDrawCommand, sheet, index);
  if (status_ != kJournalOk) return kEmpty;
  return MakePath(name);
}

int CJournal::CountDrawCommands(int sheet) {
  status_ = kJournalOk;
  const int start = FindSheet(sheet);
  if (start < 0) {
    status_ = kJournalMissing;
    return 0;
  }
  int count = 0;
  for (std::size_t i = static_cast<std::size_t>(start) + 1; i < entries_.size() && entries_[i].id != kKeyEndSheet; ++i) {
    if (entries_[i].id == kKeyDrawCommand) ++count;
  }
  return count;
}

// Only the first character after the item counts: "MONO:1,DIB:0" gives 1 for "MONO:" and 0 for
// "DIB:". An item that is absent or has nothing after its colon gives 0.
int CJournal::AttributeItem(int sheet, int index, std::string_view item) {
  const char* value = LookupInSheet(kKeyDrawAttribute, sheet, index);
  if (value == nullptr || status_ != kJournalOk) return 0;
  std::string_view rest(value);
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view part = rest.substr(0, comma);
    if (part.starts_with(item) && part.size() > item.size() && part[item.size()] != '0') return 1;
    if (comma == std::string_view::npos) return 0;
    rest.remove_prefix(comma + 1);
  }
}

int CJournal::MonoAttribute(int sheet, int index) { return AttributeItem(sheet, index, "MONO:"); }
int CJournal::DibAttribute(int sheet, int index) { return AttributeItem(sheet, index, "DIB:"); }

const char* CJournal::GetOutputName() {
  output_name_ = Lookup(kKeyOutputFileName, true);
  const bool first_found = status_ == kJournalOk;
  const char* second = Lookup(kKeyOutputFileName, false);
  // A second OutputFileName line replaces the first unless it is empty.
  if (status_ == kJournalOk && *second != '\0') output_name_ = second;
  // With a single line the second lookup has just set kJournalMissing, so the status is worked out
  // again from the first.
  status_ = first_found || !output_name_.empty() ? kJournalOk : kJournalMissing;
  return output_name_.c_str();
}

DWORD CJournal::GetSysPrintOption() {
  const char* value = Lookup(kKeySysPrintOption, true);
  DWORD option = 0;
  // Reads hex digits up to the first other character: "1F" gives 1, then 1 * 16 + 15 = 31. A
  // missing key gives 0.
  for (const char* c = value; HexDigit(*c) >= 0; ++c) option = (option << 4) | static_cast<DWORD>(HexDigit(*c));
  return option;
}

// Compares only the start of the value. A value shorter than the text sets kJournalInvalid, while
// a plain mismatch returns 0 with the status left at kJournalOk.
int CJournal::EndDocumentIs(const char* text) {
  const char* value = Lookup(kKeyEndDocument, true);
  if (status_ != kJournalOk) return 0;
  if (text == nullptr || std::strlen(value) < std::strlen(text)) {
    status_ = kJournalInvalid;
    return 0;
  }
  return std::strncmp(value, text, std::strlen(text)) == 0 ? 1 : 0;
}

int CJournal::CountSheets() {
  Parse();
  int count = 0;
  // Counting EndSheet leaves out a sheet still being written; HasSheet goes by StartSheet and so
  // answers 1 earlier.
  for (const Entry& entry : entries_) count += entry.id == kKeyEndSheet;
  return count;
}

int CJournal::HasSheet() {
  Parse();
  return status_ == kJournalOk && FindSheet(0) >= 0 ? 1 : 0;
}

std::string PortOfOutputName(std::string_view output_name) {
  if (!output_name.empty() && output_name.back() == ':') output_name.remove_suffix(1);
  return std::string(output_name);
}

int CJournal::IsSamePort(CJournal* other) {
  status_ = kJournalOk;
  if (other == nullptr) {
    status_ = kJournalInvalid;
    return 0;
  }
  const std::string mine = PortOfOutputName(GetOutputName());
  const std::string theirs = PortOfOutputName(other->GetOutputName());
  // A missing output name was compared as empty text, so the status its lookup left is dropped.
  status_ = kJournalOk;
  return mine == theirs ? 1 : 0;
}

const char* CJournal::FormatSpoolTime(int id) {
  status_ = kJournalOk;
  if (id != kKeySpoolStartTime && id != kKeySpoolEndTime) {
    status_ = kJournalInvalid;
    return kEmpty;
  }
  std::string& text = spool_time_texts_[id - kKeySpoolStartTime];
  if (!text.empty()) return text.c_str();
  // This lookup may read the file again and clear both cached texts, so the text is filled only
  // afterwards.
  const SYSTEMTIME time = GetSpoolTime(id);
  char time_text[MAX_PATH + 1] = {};
  char date_text[MAX_PATH + 1] = {};
  GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, time_text, MAX_PATH);
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date_text, MAX_PATH);
  text = std::string(time_text) + " " + date_text;
  return text.c_str();
}

// The value is hex text of the eight SYSTEMTIME words, low byte first: "E807" gives bytes E8 and
// 07, so the year is 0x07E8 = 2024. Bytes the text doesn't reach stay 0.
SYSTEMTIME CJournal::GetSpoolTime(int id) {
  unsigned char bytes[16] = {};
  const char* value = Lookup(id, true);
  for (std::size_t i = 0; i < 16 && value[2 * i] != '\0'; ++i) {
    const int high = HexDigit(value[2 * i]);
    const int low = value[2 * i + 1] == '\0' ? 0 : HexDigit(value[2 * i + 1]);
    // A pair with a character that isn't hex gives 0; a lone last digit becomes the high half, so
    // "7" gives 0x70.
    bytes[i] = high < 0 || low < 0 ? 0 : static_cast<unsigned char>(high << 4 | low);
    if (value[2 * i + 1] == '\0') break;
  }
  auto word = [&](int at) { return static_cast<WORD>(bytes[at] | bytes[at + 1] << 8); };
  SYSTEMTIME time{};
  time.wYear = word(0);
  time.wMonth = word(2);
  time.wDayOfWeek = word(4);
  time.wDay = word(6);
  time.wHour = word(8);
  time.wMinute = word(10);
  time.wSecond = word(12);
  time.wMilliseconds = word(14);
  return time;
}

int CJournal::StartedAfter(CJournal* other) {
  status_ = kJournalOk;
  if (other == nullptr) {
    status_ = kJournalInvalid;
    return 0;
  }
  auto file_time = [](const SYSTEMTIME& time) {
    FILETIME result{};
    // A time that can't be converted, such as one with month 0 from a missing key, becomes zero
    // and so never counts as later than the other.
    if (!SystemTimeToFileTime(&time, &result)) result = FILETIME{};
    return result;
  };
  const FILETIME mine = file_time(GetSpoolTime(kKeySpoolStartTime));
  const FILETIME theirs = file_time(other->GetSpoolTime(kKeySpoolStartTime));
  status_ = kJournalOk;
  return CompareFileTime(&mine, &theirs) > 0 ? 1 : 0;
}

}  // namespace jobkeep
