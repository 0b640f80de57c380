/*
 * Turns the user's language into the name of a profile section. The raw "Language" section is read
 * into a growing buffer, split into lines and matched against a LANGID, and a match counts only if
 * its library is on disk. That check goes through ResDllExists, which reads the common driver key,
 * so SetCommonKey has to run before a section is chosen. The two GetLangProfile functions choose
 * the section first and then read one value from it. The memory mode and the kept name are shared
 * by the whole process.
 */
#include "language.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/profile.h"
#include "platform/system_info.h"
#include "profile.h"

namespace status {
namespace {

constexpr DWORD kSectionStep = 260;
constexpr LANGID kEnglishUnitedStates = 0x0409;

// An empty kept_section means that nothing is kept, so a choice that came out empty is made again
// at the next call even in kKeepForProcess mode.
LanguageSectionMemory language_memory = LanguageSectionMemory::kChooseEachTime;
std::string kept_section;

// The section's ResDll names an existing library.
bool SectionHasLibrary(const std::string& section, LPCSTR profile) {
  char library[260] = {};
  GetPrivateProfileStringA(section.c_str(), "ResDll", "", library, sizeof library, profile);
  return ResDllExists(library) == 1;
}

// The chosen section's name (empty when no line's library exists), or a
// negative result of ReadLanguageList.
int ChooseSection(LPCSTR profile, std::string& chosen) {
  std::vector<LanguageLine> lines;
  int result = ReadLanguageList(profile, lines);
  if (result < 0) return result;
  // The user's language goes first, then US English. Each tries just its single best line; if that
  // line's library is missing, the loop below takes the first line in file order that has one.
  for (LANGID language : {GetUserDefaultLangID(), kEnglishUnitedStates}) {
    int best = MatchLanguage(lines, language);
    if (best >= 0 && SectionHasLibrary(lines[best].section, profile)) {
      chosen = lines[best].section;
      return 0;
    }
  }
  for (const LanguageLine& line : lines) {
    if (SectionHasLibrary(line.section, profile)) {
      chosen = line.section;
      return 0;
    }
  }
  // Finding no library is not an error: the result is 0 with an empty name, which callers must
  // tell apart from a negative result.
  chosen.clear();
  return 0;
}

}  // namespace

// Skipping other characters lets a "0x" prefix through: "0x0C" gives 12. Past four digits the high
// ones are shifted out, so "12345" gives 0x2345.
WORD HexToShort(const std::string& text) {
  WORD value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit >= 0) value = static_cast<WORD>((value << 4) | digit);
  }
  return value;
}

std::vector<LanguageLine> SplitLanguageList(const char* lines, size_t size) {
  std::vector<LanguageLine> result;
  size_t start = 0;
  // An empty line ends the list, as the section's closing double NUL does; size also stops the
  // walk when no NUL is there.
  while (start < size && lines[start] != '\0') {
    size_t end = start;
    while (end < size && lines[end] != '\0') ++end;
    std::string line(lines + start, end - start);
    LanguageLine entry;
    size_t equals = line.find('=');
    // Without "=" the whole line is the section name and both language numbers stay 0.
    // "German=07,03" gives section "German", primary 7 and sub 3; text after a second comma is
    // ignored.
    if (equals == std::string::npos) {
      entry.section = line;
    } else {
      entry.section = line.substr(0, equals);
      size_t first_comma = line.find(',', equals + 1);
      entry.primary = HexToShort(line.substr(equals + 1, first_comma == std::string::npos
                                                              ? std::string::npos
                                                              : first_comma - equals - 1));
      if (first_comma != std::string::npos) {
        size_t second_comma = line.find(',', first_comma + 1);
        entry.sub = HexToShort(line.substr(first_comma + 1, second_comma == std::string::npos
                                                                ? std::string::npos
                                                                : second_comma - first_comma - 1));
      }
    }
    result.push_back(std::move(entry));
    start = end + 1;
  }
  return result;
}

int MatchLanguage(const std::vector<LanguageLine>& lines, LANGID language) {
  if (lines.empty()) return -1;
  // A LANGID holds the primary language in its low ten bits and the sublanguage above them: 0x0C07
  // gives primary 7 and sub 3.
  const WORD primary = language & 0x3FF;
  const WORD sub = language >> 10;
  int same_primary = -1;
  int english = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].primary == primary && lines[i].sub == sub) return static_cast<int>(i);
    if (same_primary < 0 && lines[i].primary == primary) same_primary = static_cast<int>(i);
    if (english < 0 && lines[i].primary == 9) english = static_cast<int>(i);
  }
  if (same_primary >= 0) return same_primary;
  if (english >= 0) return english;
  return 0;
}

int ReadLanguageList(LPCSTR profile, std::vector<LanguageLine>& lines) {
  for (DWORD size = kSectionStep;; size += kSectionStep) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]());
    if (!buffer) return -3;
    DWORD length = GetPrivateProfileSectionA("Language", buffer.get(), size, profile);
    // A section that did not fit fills the buffer to its size less 2.
    if (length == size - 2) continue;
    if (length == 0) return -1;
    lines = SplitLanguageList(buffer.get(), length);
    return lines.empty() ? -1 : 0;
  }
}

void SetLanguageSectionMemory(LanguageSectionMemory memory) { language_memory = memory; }

void ForgetLanguageSection() { kept_section.clear(); }

int GetLanguageSection(LPSTR place, DWORD& size, LPCSTR profile) {
  std::string chosen;
  // In this mode the profile argument plays no part once a name is kept; the first choice serves
  // until ForgetLanguageSection.
  if (language_memory == LanguageSectionMemory::kKeepForProcess && !kept_section.empty()) {
    chosen = kept_section;
  } else {
    int result = ChooseSection(profile, chosen);
    if (result < 0) return result;
    if (language_memory == LanguageSectionMemory::kKeepForProcess) kept_section = chosen;
  }
  // The length counts the NUL, so "German" needs 7 bytes. On -4 the place is left untouched.
  const DWORD needed = static_cast<DWORD>(chosen.size() + 1);
  if (place == nullptr || size < needed) {
    size = needed;
    return -4;
  }
  std::memcpy(place, chosen.c_str(), needed);
  return 0;
}

int GetLangProfileString(LPCSTR key, LPSTR place, DWORD size, LPCSTR profile) {
  char section[260] = {};
  DWORD section_size = sizeof section;
  if (GetLanguageSection(section, section_size, profile) < 0 || section[0] == '\0') return -1;
  if (place == nullptr || size == 0) return -1;
  GetPrivateProfileStringA(section, key, "", place, size, profile);
  return place[0] != '\0' ? 0 : -1;
}

int GetLangProfileInt(LPCSTR key, int default_value, LPCSTR profile) {
  char section[260] = {};
  DWORD section_size = sizeof section;
  if (GetLanguageSection(section, section_size, profile) < 0) return -1;
  // An empty section name gives the default here, while GetLangProfileString reports the same case
  // as -1.
  if (section[0] == '\0') return default_value;
  return static_cast<int>(GetPrivateProfileIntA(section, key, default_value, profile));
}

}  // namespace status
