// Reading a journal: the size check, the whole-file read and the line parser.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <new>

#include "journal/file_handle.h"
#include "journal/journal.h"
#include "platform/file_system.h"

namespace jobkeep {

namespace {

struct KeyMasks {
  std::uint32_t masks[256] = {};
};

constexpr KeyMasks MakeKeyMasks() {
  KeyMasks result;
  for (std::uint32_t i = 0; kJournalKeys[i].id != -1; ++i) {
    result.masks[static_cast<unsigned char>(kJournalKeys[i].text[0])] |= 1u << i;
  }
  return result;
}

constexpr KeyMasks kKeysByFirstCharacter = MakeKeyMasks();
static_assert(std::size(kJournalKeys) <= 33, "one bit per key");

// Keys are short: comparing words in place spares a library call per line.
bool SameBytes(const char* a, const char* b, std::size_t size) {
  for (; size >= 8; a += 8, b += 8, size -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; size > 0; --size)
    if (*a++ != *b++) return false;
  return true;
}

// The first key in table order that begins the line; nullptr for none. Only
// the keys that begin with the line's first character are tried, and a key's
// last character (the '=' of all but the header's) rules most out at once.
const JOURNALKEY* KeyOfLine(std::string_view line) {
  for (std::uint32_t candidates = kKeysByFirstCharacter.masks[static_cast<unsigned char>(line[0])]; candidates != 0;
       candidates &= candidates - 1) {
    const JOURNALKEY* key = &kJournalKeys[std::countr_zero(candidates)];
    const std::size_t size = key->text.size();
    if (line.size() >= size && line[size - 1] == key->text[size - 1] && SameBytes(line.data(), key->text.data(), size - 1))
      return key;
  }
  return nullptr;
}

// Moves a value down to `to` (never past its source), word by word while
// whole words remain: each word is read before any byte of it is written.
void MoveDown(char* to, const char* from, std::size_t size) {
  for (; size >= 8; to += 8, from += 8, size -= 8) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, &word, 8);
  }
  for (; size > 0; --size) *to++ = *from++;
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
  status_ = kJournalOk;
  // The host file of the last look is checked first: watching a growing
  // journal must cost about one stat. A file that has gone is looked up anew.
  std::optional<platform::FileStamp> stamp;
  if (stamp_) stamp = platform::RestampFile(*stamp_);
  if (!stamp) stamp = platform::GetFileStamp(path_);
  stamp_ = stamp;
  const std::uint64_t size = stamp ? stamp->size : 0;
  if (!stamp) {
    ClearEntries();
    parsed_size_ = 0;
    status_ = kJournalMissing;
    return;
  }
  if (size == parsed_size_) return;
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
    text.reset(new char[capacity]);  // left uninitialised: the read fills it
  }
  values_capacity_ = 0;
  std::size_t filled = 0;
  for (;;) {
    if (filled == capacity) {
      if (capacity >= kJournalSizeLimit) break;
      const std::size_t grown = std::min<std::size_t>(capacity + capacity / 2 + kRoom, kJournalSizeLimit);
      std::unique_ptr<char[]> larger(new char[grown]);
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

// Each value moves down to the end of the values before it and ends in a NUL.
// A value with its NUL is never longer than its line with the key and line
// end, so the move never overtakes text not yet parsed. Returns the bytes the
// values take.
std::size_t CJournal::ParseInPlace(char* text, std::size_t size) {
  // Journal lines run to a few dozen bytes; one reservation spares most regrowth.
  entries_.reserve(size / 20);
  std::size_t written = 0;
  const char* const end_of_text = text + size;
  for (const char* line = text; line < end_of_text;) {
    const char* newline = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end_of_text - line)));
    const char* line_end = newline ? newline : end_of_text;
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
    entries_.push_back({key->id, static_cast<std::uint32_t>(written)});
    MoveDown(text + written, value.data(), value.size());
    written += value.size();
    text[written++] = '\0';
  }
  return written;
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
