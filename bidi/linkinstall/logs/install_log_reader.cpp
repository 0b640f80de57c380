#include "logs/install_log_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/profile.h"

namespace linkinstall {
namespace {

// A section's key list had to fit into this many bytes, and each value into
// 16 bytes with its NUL; a longer list or value ends the reading.
constexpr size_t kKeyListBytes = 2048;
constexpr size_t kValueBytes = 16;

// Profile names match without regard to the case of ASCII letters.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A value read from a profile loses one pair of matching outer quotes.
std::string_view WithoutQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool NameLess(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t at = 0; at < common; ++at) {
    const auto x = static_cast<unsigned char>(UpperAscii(a[at]));
    const auto y = static_cast<unsigned char>(UpperAscii(b[at]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

bool NamesEqual(std::string_view a, std::string_view b) { return !NameLess(a, b) && !NameLess(b, a); }

struct SectionEntry {
  std::string_view key;
  std::string_view value;
};

// A section's text as GetPrivateProfileSectionA gives it, whole, and its
// entries split at their first "=" as the profile reader splits them.
class SectionText {
 public:
  SectionText(const std::string& section, const std::string& log_path) : buffer_(8192) {
    DWORD length = 0;
    for (;;) {
      const DWORD size = static_cast<DWORD>(buffer_.size());
      length = GetPrivateProfileSectionA(section.c_str(), buffer_.data(), size, log_path.c_str());
      if (length != size - 2 || buffer_.size() > (1u << 30)) break;
      buffer_.resize(buffer_.size() * 2);  // the section was cut: read it again whole
    }
    for (const char* entry = buffer_.data(); *entry != '\0' && entry < buffer_.data() + length;
         entry += std::strlen(entry) + 1) {
      const std::string_view text(entry);
      const size_t equals = text.find('=');
      entries_.push_back({TrimBlanks(text.substr(0, equals)),
                          equals == std::string_view::npos ? std::string_view() : TrimBlanks(text.substr(equals + 1))});
    }
  }

  const std::vector<SectionEntry>& entries() const { return entries_; }

  // For each entry, the value of the first entry of its name: a key read by
  // name finds that one.
  std::vector<std::string_view> FirstValues() const {
    std::vector<size_t> order(entries_.size());
    for (size_t at = 0; at < order.size(); ++at) order[at] = at;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return NameLess(entries_[a].key, entries_[b].key); });
    std::vector<std::string_view> values(entries_.size());
    for (size_t at = 0; at < order.size(); ++at) {
      const bool first = at == 0 || !NamesEqual(entries_[order[at - 1]].key, entries_[order[at]].key);
      values[order[at]] = first ? entries_[order[at]].value : values[order[at - 1]];
    }
    return values;
  }

 private:
  std::vector<char> buffer_;
  std::vector<SectionEntry> entries_;
};

}  // namespace

InstallLogReader::InstallLogReader(std::string log_path) : log_path_(std::move(log_path)) {
  const size_t slash = log_path_.find_last_of("\\/");
  if (slash != std::string::npos) log_directory_ = log_path_.substr(0, slash + 1);
}

BOOL InstallLogReader::Read() {
  if (!ReadSection("Files", FALSE)) return FALSE;
  return ReadSection("Setup", TRUE);
}

BOOL InstallLogReader::ReadSection(const std::string& section, BOOL relative) {
  // A "D" entry that names its own section, or one read before, would read
  // it again without end.
  if (!sections_read_.insert(Upper(section)).second) return TRUE;
  // The section is read once and walked as a reading key by key would walk
  // it: keys in file order, each with the value of the first entry of its
  // name (names match without regard to case), the walk ending at an empty
  // name as a NUL-separated key list does.
  const SectionText text(section, log_path_);
  const std::vector<SectionEntry>& entries = text.entries();
  size_t key_list_bytes = 0;
  for (const SectionEntry& entry : entries) key_list_bytes += entry.key.size() + 1;
  // A list of exactly size - 2 bytes reads as one that was cut.
  if (key_list_bytes == kKeyListBytes - 2 || key_list_bytes >= kKeyListBytes) return FALSE;
  const std::vector<std::string_view> values = text.FirstValues();
  for (size_t at = 0; at < entries.size(); ++at) {
    const std::string key(entries[at].key);
    if (key.empty()) break;
    const std::string_view value = WithoutQuotes(values[at]);
    if (value.size() >= kValueBytes - 1) return FALSE;
    if (value == "F" || value == "S") {
      files_.push_back({relative ? log_directory_ + key : section + "\\" + key, value == "S"});
    } else if (value == "D") {
      if (!ReadSection(key, FALSE)) return FALSE;
    }
  }
  return TRUE;
}

}  // namespace linkinstall
