// Reading a journal: the size check, the whole-file read and the line parser.
#include <algorithm>
#include <cstring>
#include <new>

#include "journal/file_handle.h"
#include "journal/journal.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/last_error.h"

namespace jobkeep {

namespace {

// No key is the start of another, so at most one key begins a line and
// "first in table order" cannot choose. Every key is at least 9 characters
// long, and its characters 0 and 8 pick it from a table without collisions:
// one key is compared per line, with no search for its end.
constexpr std::size_t kShortestKey = 9;  // "EndSheet="

constexpr unsigned KeySlot(const char* line) {
  return (static_cast<unsigned char>(line[0]) ^ static_cast<unsigned char>(line[kShortestKey - 1])) & 63u;
}

struct KeySlots {
  const JOURNALKEY* slots[64] = {};
  bool perfect = true;
};

constexpr KeySlots MakeKeySlots() {
  KeySlots result;
  for (const JOURNALKEY& key : kJournalKeys) {
    if (key.id == -1) continue;
    if (key.text.size() < kShortestKey) {
      result.perfect = false;
      continue;
    }
    for (const JOURNALKEY& other : kJournalKeys)
      if (&other != &key && other.id != -1 && key.text.starts_with(other.text)) result.perfect = false;
    const unsigned slot = KeySlot(key.text.data());
    if (result.slots[slot] != nullptr) result.perfect = false;
    result.slots[slot] = &key;
  }
  return result;
}

constexpr KeySlots kKeySlots = MakeKeySlots();
static_assert(kShortestKey >= 8, "keys are compared a word at a time");
static_assert(kKeySlots.perfect, "keys of 9 characters or more, none the start of another, each in a slot of its own");

std::uint64_t LineWord(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

// Whether `size` bytes (at least 8) are the same: whole words, the last one
// overlapping the one before, spare a library call and a byte loop per line.
bool SameBytes(const char* a, const char* b, std::size_t size) {
  for (std::size_t at = 0; at + 8 < size; at += 8)
    if (LineWord(a + at) != LineWord(b + at)) return false;
  return LineWord(a + size - 8) == LineWord(b + size - 8);
}

// The key that begins the line; nullptr for none.
const JOURNALKEY* KeyOfLine(std::string_view line) {
  if (line.size() < kShortestKey) return nullptr;
  const JOURNALKEY* key = kKeySlots.slots[KeySlot(line.data())];
  if (key == nullptr || line.size() < key->text.size() || !SameBytes(line.data(), key->text.data(), key->text.size()))
    return nullptr;
  return key;
}

}  // namespace

CJournal::CJournal(std::string_view path) : path_(path) {
  Parse();
  if (status_ == kJournalOk) CheckHeader();
  if (status_ != kJournalOk) ClearEntries();
}

void CJournal::ClearEntries() {
  entries_.clear();
  cursor_ = 0;
  for (std::string& text : spool_time_texts_) text.clear();
}

void CJournal::Parse() {
  if (look_held_ && looked_in_hold_) {
    status_ = held_look_status_;
    return;
  }
  ParseNow();
  if (look_held_) {
    looked_in_hold_ = true;
    held_look_status_ = status_;
  }
}

void CJournal::HoldLook() {
  look_held_ = true;
  looked_in_hold_ = false;
}

void CJournal::ReleaseLook() {
  look_held_ = false;
  looked_in_hold_ = false;
}

void CJournal::ParseNow() {
  status_ = kJournalOk;
  // The host file of the last look is checked first: watching a growing
  // journal must cost about one stat. A file that has gone is looked up anew.
  std::optional<platform::FileStamp> stamp;
  if (stamp_) stamp = platform::RestampFile(*stamp_);
  if (!stamp) stamp = platform::GetFileStamp(path_);
  stamp_ = stamp;
  const std::uint64_t size = stamp ? stamp->size : 0;
  if (!stamp) {
    const DWORD error = GetLastError();
    gone_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if (!entries_.empty()) {
      GetSpoolPath();  // cached for the paths of the deletion
      last_read_entries_ = std::move(entries_);
    }
    ClearEntries();
    parsed_size_ = 0;
    status_ = kJournalMissing;
    return;
  }
  gone_ = false;
  if (size == parsed_size_) return;
  last_read_entries_.clear();
  ClearEntries();
  parsed_size_ = 0;
  if (size > kJournalSizeLimit) {
    status_ = kJournalInvalid;
    return;
  }
  FileHandle file(CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    status_ = kJournalMissing;
    return;
  }
  try {
    if (!ReadWhole(file.get(), static_cast<std::size_t>(size))) {
      ClearEntries();
      status_ = kJournalMissing;
    }
  } catch (const std::bad_alloc&) {
    ClearEntries();
    status_ = kJournalNoMemory;
  }
}

// Reads the file into a block of its own and parses it there, so no line is
// copied and no memory is cleared first. A journal read again reuses its
// block while the file fits.
bool CJournal::ReadWhole(HANDLE file, std::size_t expected) {
  // The writer may have appended since the size was taken: a little room
  // more takes lines appended meanwhile without moving what was read.
  constexpr std::size_t kRoom = 256;
  std::size_t capacity = std::min<std::size_t>(expected + kRoom, kJournalSizeLimit);
  std::unique_ptr<char[]> text;
  if (values_ && values_capacity_ >= capacity) {
    text = std::move(values_);
    capacity = values_capacity_;
  } else {
    // Left uninitialised: the read fills it. One byte more than a read may
    // fill takes the NUL of a last line without a line feed.
    text.reset(new char[capacity + 1]);
  }
  values_capacity_ = 0;
  std::size_t filled = 0;
  for (;;) {
    if (filled == capacity) {
      if (capacity >= kJournalSizeLimit) break;
      const std::size_t grown = std::min<std::size_t>(capacity + capacity / 2 + kRoom, kJournalSizeLimit);
      std::unique_ptr<char[]> larger(new char[grown + 1]);
      std::memcpy(larger.get(), text.get(), filled);
      text = std::move(larger);
      capacity = grown;
    }
    DWORD got = 0;
    if (!ReadFile(file, text.get() + filled, static_cast<DWORD>(capacity - filled), &got, nullptr)) return false;
    if (got == 0) break;
    filled += got;
  }
  ++read_count_;
  ParseInPlace(text.get(), filled);
  values_ = std::move(text);
  values_capacity_ = capacity;
  parsed_size_ = filled;
  return true;
}

// Each value stays where the read put it and ends in a NUL written over the
// closing quote or the line feed (the block holds a byte past the text for a
// last line without one). Returns the number of entries.
std::size_t CJournal::ParseInPlace(char* text, std::size_t size) {
  // Journal lines run to a few dozen bytes; one reservation spares most regrowth.
  entries_.reserve(size / 20);
  char* const end_of_text = text + size;
  for (char* line = text; line < end_of_text;) {
    char* newline = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(end_of_text - line)));
    char* line_end = newline ? newline : end_of_text;
    const std::string_view current(line, static_cast<std::size_t>(line_end - line));
    line = line_end + 1;
    if (current.empty()) continue;
    const JOURNALKEY* key = KeyOfLine(current);
    if (!key) continue;
    std::string_view value = current.substr(key->text.size());
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (!value.empty() && value.front() == '"') {
      value.remove_prefix(1);
      if (!value.empty() && value.back() == '"') value.remove_suffix(1);
    }
    const std::size_t offset = static_cast<std::size_t>(value.data() - text);
    entries_.push_back({key->id, static_cast<std::uint32_t>(offset)});
    text[offset + value.size()] = '\0';
  }
  return entries_.size();
}

void CJournal::CheckHeader() {
  if (entries_.empty() || entries_.front().id != kKeyHeader ||
      std::strncmp(Value(entries_.front()), kJournalVersion.data(), kJournalVersion.size()) != 0) {
    status_ = kJournalBadHeader;
  }
}

int CJournal::CheckHeaderText(const char* text, std::size_t length) {
  const std::string_view view(text, text == nullptr ? 0 : length);
  const std::string prefix = std::string(kJournalHeaderKey) + " " + std::string(kJournalVersion);
  if (view.size() < kJournalHeaderMinimum || !view.starts_with(prefix)) {
    status_ = kJournalBadHeader;
    return 0;
  }
  return 1;
}

}  // namespace jobkeep
