// Profile files come from the printer's installer: the line reader and the
// Language section's splitting must take any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/handle_table.h"
#include "status/common/language.h"
#include "status/common/profile.h"

namespace {

constexpr const char* kPath = "C:\\fuzz.ini";

// False means the file could not be opened. Each input replaces the previous one, since
// CREATE_ALWAYS empties an existing file.
bool WriteProfile(const std::uint8_t* data, std::size_t size) {
  HANDLE file = CreateFileA(kPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  // The Language section's lines as GetPrivateProfileSection hands them over.
  std::string block(reinterpret_cast<const char*>(data), size);
  auto lines = status::SplitLanguageList(block.data(), block.size());
  // The three values give primary 9 with sub 1, primary 0x11 with sub 1, and primary 7 with sub 3,
  // so the full and primary-only matches can both be reached.
  for (LANGID language : {0x0409, 0x0411, 0x0C07}) {
    int chosen = status::MatchLanguage(lines, language);
    // A list with lines must give an index inside it; -1 is allowed just for an empty list.
    if (chosen >= static_cast<int>(lines.size()) || (chosen < 0 && !lines.empty())) std::abort();
  }
  if (!WriteProfile(data, size)) return 0;
  int value = 0;
  std::string text;
  status::ReadIniInt(kPath, "Model-X", "MaxIC", value);
  // The section is spelt in another case than in the look-up before it, because headers are
  // compared without regard to ASCII case. A value cut at the limit still counts as success.
  if (status::ReadIniQuoted(kPath, "model-x", "DRVNAME", text) == 0 && text.size() > 259) std::abort();
  status::IniHasSection(kPath, "Language");
  std::vector<status::LanguageLine> read;
  status::ReadLanguageList(kPath, read);
  char section[260];
  DWORD section_size = sizeof section;
  status::GetLanguageSection(section, section_size, kPath);
  return 0;
}
