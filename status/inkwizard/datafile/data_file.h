// The per-printer data files "INKPAGE%02x.DXT" beside the library: which file
// serves a driver, which language section to use, and a key of that section.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace inkwizard {

// The quoted driver name of a "Name=" line: the line, blanks and tabs
// removed, starts with "Name="; the text runs from the line's first double
// quote to the next one (blanks kept). False for other lines and for a
// "Name=" line without a double quote.
bool NameLineDriver(std::string_view line, std::string_view& driver);
// The part of a line that counts: a line of 128 characters or more keeps its first 126.
std::string_view CountedLine(std::string_view line);
// Whether the file's text has a "Name=" line naming exactly this driver.
bool TextServesDriver(std::string_view text, std::string_view driver);
// The index a data file's name gives: the two characters before its first
// "." as hexadecimal digits, or -1.
int DataFileIndex(std::string_view file_name);

// A data file names its driver and its language libraries in a kilobyte or
// two; a larger one is skipped as a file that does not open.
inline constexpr std::size_t kLargestDataFile = 1u << 20;

// Index (0 to 255) of the highest-numbered data file in own_folder (which
// ends with "\") that serves the driver, or -1.
int FindDataFile(const char* driver, const char* own_folder);
// own folder + "\" + "INKPAGE%02x.DXT".
std::string DataFilePath(const char* own_folder, int index);

struct LanguageEntry {
  std::string section;
  unsigned primary = 0;
  unsigned sub = 0;
};
// The entries of a [Language] section as the profile read returns it
// ("name=value" strings, each ended by a NUL); entries without "=" are skipped.
std::vector<LanguageEntry> ParseLanguageEntries(std::string_view block);
// The section for a language identifier: exact match, then the primary
// language, then English (9), then the first entry; empty without entries.
std::string PickLanguageSection(const std::vector<LanguageEntry>& entries, LANGID language);
std::string ChooseLanguageSection(const char* data_file, LANGID language);

constexpr int kKeyRead = 0;
constexpr int kKeyEmpty = -2;
constexpr int kNoSection = -1;
// Reads a key of the user's language section (of 1033's when the file the
// key names is not in own_folder); 0 read, -2 empty, -1 no section.
int ReadLanguageKey(const char* key, char* output, DWORD size, const char* data_file, const char* own_folder);

}  // namespace inkwizard
