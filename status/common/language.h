// Choice of a profile's language section from the user's language: the
// "Language" section lists name=primary,sub lines (hexadecimal); the chosen
// line's section must name a resource library (`ResDll`) that exists.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

namespace status {

// One line of the "Language" section.
struct LanguageLine {
  std::string section;
  WORD primary = 0;
  WORD sub = 0;
};

// Hexadecimal digits of either case; every other character is skipped.
WORD HexToShort(const std::string& text);
// Splits the section's NUL-separated lines at the first "=" and the next two commas.
std::vector<LanguageLine> SplitLanguageList(const char* lines, size_t size);
// The best line for a LANGID: full match, else first primary match, else the
// first English line, else the first line. Index into lines; -1 when empty.
int MatchLanguage(const std::vector<LanguageLine>& lines, LANGID language);

// Reads the whole "Language" section; -1 when it is empty or missing, -3 out of memory.
int ReadLanguageList(LPCSTR profile, std::vector<LanguageLine>& lines);

// Whether the chosen section is kept for the rest of the process (the status
// window) or chosen again at every call (the status programs, the default).
enum class LanguageSectionMemory { kChooseEachTime, kKeepForProcess };
void SetLanguageSectionMemory(LanguageSectionMemory memory);
// Forgets a kept choice (the status window's application object does this).
void ForgetLanguageSection();

// 0 or more with the chosen section's name in place (empty when no line's
// resource library exists); -1 no usable "Language" section; -3 out of memory;
// -4 the place is too small, size then holds the length needed with its NUL.
int GetLanguageSection(LPSTR place, DWORD& size, LPCSTR profile);
// 0 and a non-empty value from the language section; -1 otherwise.
int GetLangProfileString(LPCSTR key, LPSTR place, DWORD size, LPCSTR profile);
// The integer from the language section, the default when the key is missing;
// -1 when there is no language section.
int GetLangProfileInt(LPCSTR key, int default_value, LPCSTR profile);

}  // namespace status
