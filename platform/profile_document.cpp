/*
 * Turns profile text into a flat list of classified lines, answers lookups from that list, edits
 * it and joins it back into text. There is no tree of sections: a section is its header line plus
 * what follows up to the next header, found again by a linear scan on each call. Every line enters
 * the list through Classify, edits included, so its kind, name and value agree with its raw text.
 * Indexes from the find helpers hold until the next insertion or erasure.
 */
#include "platform/profile_document.h"

#include "platform/path_mapping.h"

namespace platform {
namespace {

constexpr std::size_t npos = std::string::npos;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_line_blank(char c) { return c == ' ' || c == '\t'; }

// A '\r' is dropped at the end but not at the front: Parse removes one per line, and a second one
// stays in the raw text without reaching names or values.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_line_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (is_line_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool names_equal(std::string_view a, std::string_view b) { return FileNamesEqual(a, b); }

}  // namespace

ProfileDocument::Line ProfileDocument::Classify(std::string raw) {
  Line line;
  line.raw = std::move(raw);
  // A NUL ends what a line says; the bytes behind it are kept but not read.
  std::string_view text = std::string_view(line.raw).substr(0, line.raw.find('\0'));
  text = trim(text);
  if (text.empty()) {
    line.kind = Kind::kBlank;
  } else if (text.front() == ';') {
    line.kind = Kind::kComment;
  } else if (text.front() == '[') {
    auto close = text.find(']');
    if (close == npos) {
      line.kind = Kind::kOther;
    } else {
      line.kind = Kind::kSection;
      // For "[ab]" the bracket is at 3, so two characters are taken from position 1. "[]" gives an
      // empty name, and text behind the bracket is ignored.
      line.name = std::string(trim(text.substr(1, close - 1)));
    }
  } else {
    line.kind = Kind::kEntry;
    auto equals = text.find('=');
    line.name = std::string(trim(text.substr(0, equals)));
    // The first '=' splits, so "a=b=c" has the value "b=c". Without one, substr above took the
    // whole text as the name and the value stays empty.
    if (equals != npos) line.value = std::string(trim(text.substr(equals + 1)));
  }
  return line;
}

ProfileDocument ProfileDocument::Parse(std::string_view bytes) {
  ProfileDocument document;
  if (bytes.substr(0, 3) == kByteOrderMark) {
    bytes.remove_prefix(3);
    document.byte_order_mark_ = true;
  }
  auto first_newline = bytes.find('\n');
  // The first line break decides the ending for the whole document; with none, the default "\r\n"
  // stays. Testing for position 0 first keeps the index from going below zero.
  if (first_newline != npos && (first_newline == 0 || bytes[first_newline - 1] != '\r')) document.end_of_line_ = "\n";
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    auto end = bytes.find('\n', pos);
    if (end == npos) end = bytes.size();
    std::string_view raw = bytes.substr(pos, end - pos);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    document.lines_.push_back(Classify(std::string(raw)));
    // Steps over the newline, so "a\n" gives one line and no empty one behind it. At the end of
    // the bytes this passes the size and ends the loop.
    pos = end + 1;
  }
  return document;
}

std::string ProfileDocument::Serialize() const {
  std::string out = byte_order_mark_ ? std::string(kByteOrderMark) : std::string();
  for (const auto& line : lines_) {
    out += line.raw;
    out += end_of_line_;
  }
  return out;
}

std::size_t ProfileDocument::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Kind::kSection && names_equal(lines_[i].name, section)) return i;
  return npos;
}

// An unclosed "[name" is of kind kOther and so does not end a section.
std::size_t ProfileDocument::SectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != Kind::kSection) ++i;
  return i;
}

// The header must be a real index: npos + 1 wraps to 0, and the search would cover the lines
// before the first section. Callers therefore test for npos first.
std::size_t ProfileDocument::FindEntry(std::size_t header, std::string_view key) const {
  for (std::size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
    if (lines_[i].kind == Kind::kEntry && names_equal(lines_[i].name, key)) return i;
  return npos;
}

std::vector<std::string> ProfileDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const auto& line : lines_)
    if (line.kind == Kind::kSection) names.push_back(line.name);
  return names;
}

// Names come in file order with repeats kept; a section without entries gives an empty list, not
// nullopt.
std::optional<std::vector<std::string>> ProfileDocument::KeyNames(std::string_view section) const {
  auto header = FindSection(section);
  if (header == npos) return std::nullopt;
  std::vector<std::string> names;
  for (std::size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
    if (lines_[i].kind == Kind::kEntry) names.push_back(lines_[i].name);
  return names;
}

std::optional<std::vector<std::string>> ProfileDocument::SectionEntries(std::string_view section) const {
  auto header = FindSection(section);
  if (header == npos) return std::nullopt;
  std::vector<std::string> entries;
  for (std::size_t i = header + 1, end = SectionEnd(header); i < end; ++i) {
    if (lines_[i].kind != Kind::kEntry) continue;
    std::string_view raw = lines_[i].raw;
    // Taken from the raw text rather than rebuilt from name and value, so "a = b" keeps its inner
    // spaces.
    entries.emplace_back(trim(raw.substr(0, raw.find('\0'))));
  }
  return entries;
}

std::optional<std::string> ProfileDocument::Value(std::string_view section, std::string_view key) const {
  auto header = FindSection(section);
  if (header == npos) return std::nullopt;
  auto entry = FindEntry(header, key);
  if (entry == npos) return std::nullopt;
  // A bare name yields an empty string, which differs from the nullopt of a missing entry.
  return lines_[entry].value;
}

void ProfileDocument::AppendSection(std::string_view section) {
  lines_.push_back(Classify("[" + std::string(section) + "]"));
}

void ProfileDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  auto header = FindSection(section);
  if (header == npos) {
    AppendSection(section);
    header = lines_.size() - 1;
  }
  auto entry = FindEntry(header, key);
  if (entry != npos) {
    // The name keeps the spelling it has in the file, not that of the caller's key.
    lines_[entry] = Classify(lines_[entry].name + "=" + std::string(value));
    return;
  }
  // A new entry goes behind the section's last line that is not blank.
  std::size_t insert = SectionEnd(header);
  while (insert > header + 1 && lines_[insert - 1].kind == Kind::kBlank) --insert;
  // With a header at 0, an entry at 1, a blank line at 2 and the next header at 3, the new line
  // goes in at 2.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), Classify(std::string(key) + "=" + std::string(value)));
}

void ProfileDocument::DeleteKey(std::string_view section, std::string_view key) {
  auto header = FindSection(section);
  if (header == npos) return;
  auto entry = FindEntry(header, key);
  // Removes one line; a later entry of the same name in the section is then the one found.
  if (entry != npos) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(entry));
}

void ProfileDocument::DeleteSection(std::string_view section) {
  auto header = FindSection(section);
  if (header == npos) return;
  // Comments and blank lines up to the next header go too.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
               lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
}

void ProfileDocument::ReplaceSection(std::string_view section, const std::vector<std::string>& entries) {
  auto header = FindSection(section);
  std::vector<Line> body;
  for (const auto& entry : entries) body.push_back(Classify(entry));
  if (header == npos) {
    AppendSection(section);
    lines_.insert(lines_.end(), body.begin(), body.end());
    return;
  }
  auto end = SectionEnd(header);
  // Blank lines that close the section stay, so it keeps its distance from the next.
  while (end > header + 1 && lines_[end - 1].kind == Kind::kBlank) --end;
  // Comments within the body are dropped along with the entries. The header lies before the erased
  // range, so its index still serves for the insertion.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header + 1), lines_.begin() + static_cast<std::ptrdiff_t>(end));
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(header + 1), body.begin(), body.end());
}

}  // namespace platform
