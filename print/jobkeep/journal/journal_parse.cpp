// Reading a journal: the size check, the whole-file read and the line parser.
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

}  // namespace

CJournal::CJournal(std::string_view path) : path_(path) {
  Parse();
  if (status_ == kJournalOk) CheckHeader();
  if (status_ != kJournalOk) ClearEntries();
}

void CJournal::ClearEntries() {
  entries_.clear();
  values_.clear();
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
    // The writer may have appended since the search; read what is there now, up to the limit.
    // Room for a little more than the search saw, so lines appended meanwhile
    // are taken without moving what was read.
    std::string text;
    text.resize(std::min<std::size_t>(static_cast<std::size_t>(size) + 4096, kJournalSizeLimit));
    std::size_t filled = 0;
    for (;;) {
      if (filled == text.size()) {
        if (text.size() >= kJournalSizeLimit) break;
        text.resize(std::min<std::size_t>(text.size() + 4096, kJournalSizeLimit));
      }
      DWORD got = 0;
      if (!ReadFile(file.get(), text.data() + filled, static_cast<DWORD>(text.size() - filled), &got, nullptr)) {
        status_ = kJournalMissing;
        return;
      }
      if (got == 0) break;
      filled += got;
    }
    text.resize(filled);
    ++read_count_;
    ParseText(text);
    parsed_size_ = filled;
  } catch (const std::bad_alloc&) {
    ClearEntries();
    status_ = kJournalNoMemory;
  }
}

bool CJournal::ParseText(std::string_view text) {
  values_.reserve(text.size());
  // Journal lines run to a few dozen bytes; one reservation spares most regrowth.
  entries_.reserve(text.size() / 24);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t line_end = end == std::string_view::npos ? text.size() : end;
    std::string_view line = text.substr(start, line_end - start);
    start = line_end + 1;
    if (line.empty()) continue;
    // Only the keys that begin with the line's first character are tried, in table order.
    for (std::uint32_t candidates = kKeysByFirstCharacter.masks[static_cast<unsigned char>(line[0])]; candidates != 0;
         candidates &= candidates - 1) {
      const JOURNALKEY* key = &kJournalKeys[std::countr_zero(candidates)];
      if (!line.starts_with(key->text)) continue;
      std::string_view value = line.substr(key->text.size());
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (!value.empty() && value.front() == '"') {
        value.remove_prefix(1);
        if (!value.empty() && value.back() == '"') value.remove_suffix(1);
      }
      entries_.push_back({key->id, static_cast<std::uint32_t>(values_.size())});
      values_.append(value);
      values_.push_back('\0');
      break;
    }
  }
  return true;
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
