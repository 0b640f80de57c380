// One profile file in memory: its lines as they stand, classified into
// section headers, entries ("name=value" or a bare name), comments (';'),
// blank lines and anything else. Reads find the first section and the first
// entry of a name without regard to case; edits change only the lines they
// concern, so that every other line, damaged ones included, is written back
// unchanged. Parsing never fails: bytes that make no sense are kept and skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProfileDocument {
 public:
  static ProfileDocument Parse(std::string_view bytes);
  std::string Serialize() const;

  std::vector<std::string> SectionNames() const;
  // nullopt when the section is missing.
  std::optional<std::vector<std::string>> KeyNames(std::string_view section) const;
  // Each entry of a section as its text, trimmed ("name=value").
  std::optional<std::vector<std::string>> SectionEntries(std::string_view section) const;
  // The value of an entry, trimmed, quotes kept; nullopt when missing.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;

  void SetValue(std::string_view section, std::string_view key, std::string_view value);
  void DeleteKey(std::string_view section, std::string_view key);
  void DeleteSection(std::string_view section);
  // Replaces the body of a section (created when missing) with entry lines.
  void ReplaceSection(std::string_view section, const std::vector<std::string>& entries);

 private:
  enum class Kind { kBlank, kComment, kSection, kEntry, kOther };
  struct Line {
    std::string raw;   // the line as it stands in the file, without its end of line
    Kind kind = Kind::kOther;
    std::string name;  // section or entry name, trimmed
    std::string value; // entry value, trimmed
  };
  static Line Classify(std::string raw);
  // Index of the first header of a section, or npos.
  std::size_t FindSection(std::string_view section) const;
  // One past the last line of the section whose header is at `header`.
  std::size_t SectionEnd(std::size_t header) const;
  std::size_t FindEntry(std::size_t header, std::string_view key) const;
  void AppendSection(std::string_view section);

  std::vector<Line> lines_;
  std::string end_of_line_ = "\r\n";
  bool byte_order_mark_ = false;  // written back so an edit never changes how the file reads
};

}  // namespace platform
