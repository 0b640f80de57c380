/*
 * Finds a waiting name for a file that cannot be replaced yet, shortens paths and adds entries to
 * INI sections as raw text. The two letter shifts undo each other, so a target can be computed
 * back from a shifted name. The functions share no state; MakeShortPath alone also marks the run's
 * internal error.
 */
#include "fileops/restart_names.h"

#include <cstdio>
#include <vector>

#include "logs/setup_log.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/profile.h"
#include "setup/setup_state.h"

namespace linkinstall {
namespace {

constexpr int kMostTemporaryNames = 99;
constexpr DWORD kSectionStepBytes = 1024;
constexpr DWORD kMostSectionBytes = 65536;

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

std::string ShiftLastLetter(const std::string& path) {
  std::string shifted = path;
  if (shifted.empty()) return shifted;
  char& last = shifted.back();
  if (last == 'z') last = 'a';
  else if (last == 'Z') last = 'A';
  else if ((last >= 'a' && last < 'z') || (last >= 'A' && last < 'Z')) ++last;
  return shifted;
}

std::string ShiftLastLetterBack(const std::string& path) {
  std::string shifted = path;
  if (shifted.empty()) return shifted;
  char& last = shifted.back();
  if (last == 'a') last = 'z';
  else if (last == 'A') last = 'Z';
  else if ((last > 'a' && last <= 'z') || (last > 'A' && last <= 'Z')) --last;
  return shifted;
}

std::optional<std::string> RestartTemporaryName(const std::string& target) {
  const std::string shifted = ShiftLastLetter(target);
  // A name ending in a digit or sign shifts to itself and goes straight to the numbered names;
  // "a.dll" first tries "a.dlm".
  if (shifted != target && !Exists(shifted)) return shifted;
  for (int number = 1; number <= kMostTemporaryNames; ++number) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".~%02d", number);
    const std::string candidate = target + suffix;
    if (!Exists(candidate)) return candidate;
  }
  return std::nullopt;
}

BOOL MakeShortPath(std::string& path, SetupLog& log, SetupState& state) {
  std::vector<char> buffer(path.size() + 1);
  const DWORD length = GetShortPathNameA(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  // When the buffer is too small the call returns the size it needs, so a short form longer than
  // the path is refused here as well.
  if (length == 0 || length > path.size()) {
    log.WriteError("Error in making short path name: " + path);
    state.errors.internal = TRUE;
    return FALSE;
  }
  path.assign(buffer.data(), length);
  return TRUE;
}

BOOL AppendProfileSectionEntry(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& file) {
  std::vector<char> buffer(kSectionStepBytes);
  DWORD length = 0;
  for (;;) {
    length = GetPrivateProfileSectionA(section.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                       file.c_str());
    // A count of size minus 2 is how the call reports a cut-off section, so 1022 of 1024 bytes
    // means another try with 2048; giving up leaves the file untouched.
    if (length != buffer.size() - 2) break;
    if (buffer.size() + kSectionStepBytes > kMostSectionBytes) return FALSE;
    buffer.resize(buffer.size() + kSectionStepBytes);
  }
  std::string entries(buffer.data(), length);
  // The text read already ends with the last entry's zero byte, so the new entry follows directly;
  // the two zeros close it and the whole list.
  entries += key + "=" + value;
  entries.push_back('\0');
  entries.push_back('\0');
  return WritePrivateProfileSectionA(section.c_str(), entries.data(), file.c_str());
}

std::string WininitPath() {
  char folder[MAX_PATH + 1] = {};
  GetWindowsDirectoryA(folder, sizeof folder);
  return std::string(folder) + "\\WININIT.INI";
}

}  // namespace linkinstall
