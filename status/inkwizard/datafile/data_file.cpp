/*
 * Finds which numbered data file in a folder names a given driver, and reads keys from the section
 * of a data file that suits a language. FindDataFile first marks the numbers present, then reads
 * those files and tests their text line by line. ReadLanguageKey gets its section name from
 * ChooseLanguageSection, which passes the raw section block through the parser and the parsed
 * entries to the picker. No state is kept between calls.
 */
#include "datafile/data_file.h"

#include <cstdio>
#include <memory>

#include "platform/bounded_read.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/system_info.h"

namespace inkwizard {
namespace {

// Gives -1 for a character that is no hexadecimal digit; callers must test for it before using the
// value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Closes with FindClose, since a search handle must not go to CloseHandle. The owner would also
// close INVALID_HANDLE_VALUE, which is not null, so wrap a handle only after testing it.
struct FindCloser {
  void operator()(HANDLE search) const { FindClose(search); }
};
using SearchHandle = std::unique_ptr<void, FindCloser>;

struct DataFileCloser {
  void operator()(HANDLE file) const { CloseHandle(file); }
};
using FileHandle = std::unique_ptr<void, DataFileCloser>;

// The whole file, or false when it does not open or read or is too large.
bool read_whole_file(const std::string& path, std::string& text) {
  HANDLE raw = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return false;
  FileHandle file(raw);
  // The caller reuses one string for many files, so the previous file's text has to go first.
  text.clear();
  return platform::ReadFileToEndWithin(file.get(), kLargestDataFile, text);
}

// Whether the folder holds a file of that name; a library counts when the
// module loader finds it by that name.
bool file_exists(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  platform::ModuleFile module;
  DWORD error = 0;
  return platform::ResolveModuleFile(path.c_str(), module, error);
}

}  // namespace

std::string_view CountedLine(std::string_view line) {
  return line.size() >= 128 ? line.substr(0, 126) : line;
}

// Blanks are skipped only while matching the prefix, so ' Na me = "A B"' matches and gives 'A B'.
// The prefix holds no quote, so the first quote found lies after it. Without a closing quote the
// name runs to the end of the line.
bool NameLineDriver(std::string_view line, std::string_view& driver) {
  static constexpr std::string_view kName = "Name=";
  std::size_t matched = 0;
  for (char c : line) {
    if (c == ' ' || c == '\t') continue;
    if (c != kName[matched]) return false;
    if (++matched == kName.size()) break;
  }
  if (matched != kName.size()) return false;
  std::size_t open = line.find('"');
  if (open == std::string_view::npos) return false;
  std::size_t close = line.find('"', open + 1);
  driver = line.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
  return true;
}

// Splits at line feeds only; a carriage return stays on the line but falls after the closing
// quote. The comparison is exact, including case.
bool TextServesDriver(std::string_view text, std::string_view driver) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    std::string_view named;
    if (NameLineDriver(CountedLine(line), named) && named == driver) return true;
  }
  return false;
}

int DataFileIndex(std::string_view file_name) {
  std::size_t dot = file_name.find('.');
  // Fewer than two characters before the dot would make the subtraction below wrap around.
  if (dot == std::string_view::npos || dot < 2) return -1;
  int high = hex_value(file_name[dot - 2]), low = hex_value(file_name[dot - 1]);
  if (high < 0 || low < 0) return -1;
  // Two digits give at most 255, which keeps the result inside FindDataFile's array of marks:
  // "INKPAGE1a.DXT" gives 1 * 16 + 10 = 26.
  return high * 16 + low;
}

std::string DataFilePath(const char* own_folder, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "INKPAGE%02x.DXT", static_cast<unsigned>(index) & 0xFF);
  return std::string(own_folder) + "\\" + name;
}

int FindDataFile(const char* driver, const char* own_folder) {
  bool marked[256] = {};
  WIN32_FIND_DATAA found{};
  std::string pattern = std::string(own_folder) + "INKPAGE**.DXT";
  HANDLE raw = FindFirstFileA(pattern.c_str(), &found);
  // A failed search leaves every mark unset, so the result is -1.
  if (raw != INVALID_HANDLE_VALUE) {
    SearchHandle search(raw);
    do {
      int index = DataFileIndex(found.cFileName);
      if (index >= 0) marked[index] = true;
    } while (FindNextFileA(search.get(), &found));
  }
  int result = -1;
  std::string text;
  for (int index = 0; index < 256; ++index) {
    // The path is rebuilt from the index, so a found name of another shape counts only if the
    // regular name opens too. Going upwards without stopping lets the highest match win: if 03 and
    // 1a both serve the driver, the result is 26.
    if (!marked[index] || !read_whole_file(DataFilePath(own_folder, index), text)) continue;
    if (TextServesDriver(text, driver)) result = index;
  }
  return result;
}

std::vector<LanguageEntry> ParseLanguageEntries(std::string_view block) {
  std::vector<LanguageEntry> entries;
  while (!block.empty()) {
    std::size_t end = block.find('\0');
    std::string_view entry = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 1);
    if (entry.empty()) break;  // the list's closing NUL
    std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    LanguageEntry parsed;
    parsed.section = std::string(entry.substr(0, equals));
    std::string_view value = entry.substr(equals + 1);
    // Digits go to the primary language until the first comma, then to the sublanguage. "EN=09,01"
    // gives section "EN", primary 9 and sub 1.
    unsigned* field = &parsed.primary;
    for (char c : value) {
      if (c == ',') {
        if (field == &parsed.sub) break;  // a further "," ends the value
        field = &parsed.sub;
        continue;
      }
      int digit = hex_value(c);
      // Other characters are passed over without ending the number, and an empty value leaves 0.
      if (digit >= 0) *field = (*field << 4) | static_cast<unsigned>(digit);
    }
    entries.push_back(std::move(parsed));
  }
  return entries;
}

// Each pass covers the whole list before the next, looser one starts, so an exact match late in
// the list beats an earlier match on the primary language alone.
std::string PickLanguageSection(const std::vector<LanguageEntry>& entries, LANGID language) {
  if (entries.empty()) return {};
  const unsigned primary = PRIMARYLANGID(language), sub = SUBLANGID(language);
  for (const auto& entry : entries)
    if (entry.primary == primary && entry.sub == sub) return entry.section;
  for (const auto& entry : entries)
    if (entry.primary == primary) return entry.section;
  for (const auto& entry : entries)
    if (entry.primary == 9) return entry.section;
  return entries.front().section;
}

std::string ChooseLanguageSection(const char* data_file, LANGID language) {
  std::string block(4096, '\0');
  for (;;) {
    DWORD got = GetPrivateProfileSectionA("Language", block.data(), static_cast<DWORD>(block.size()), data_file);
    // A section that does not fit is cut and reported as the buffer size less 2, so 4094 of 4096
    // means another try with 8192. At 1 MiB the loop ends and takes what was read.
    if (got + 2 < block.size() || block.size() >= (1u << 20)) {
      block.resize(got);
      break;
    }
    block.assign(block.size() * 2, '\0');
  }
  return PickLanguageSection(ParseLanguageEntries(block), language);
}

int ReadLanguageKey(const char* key, char* output, DWORD size, const char* data_file, const char* own_folder) {
  // Even the empty string needs one character of room.
  if (size == 0) return kNoSection;
  output[0] = '\0';
  std::string section = ChooseLanguageSection(data_file, GetUserDefaultLangID());
  if (section.empty()) return kNoSection;
  GetPrivateProfileStringA(section.c_str(), key, "", output, size, data_file);
  // The empty test must come first: with an empty value the path would be the folder itself, which
  // exists. The second read, for 1033 (primary 9, sub 1), is not checked for a file, so success
  // means only that the key has a value.
  if (output[0] == '\0' || !file_exists(std::string(own_folder) + output)) {
    section = ChooseLanguageSection(data_file, 1033);
    if (section.empty()) return kNoSection;
    GetPrivateProfileStringA(section.c_str(), key, "", output, size, data_file);
  }
  return output[0] != '\0' ? kKeyRead : kKeyEmpty;
}

}  // namespace inkwizard
