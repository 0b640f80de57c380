/*
 * Checks and creates the folders an installation needs, and formats the error block for failures.
 * CreateDirectoryPath walks a path from the drive down and hands each prefix to EnsureDirectory,
 * which accepts an existing folder or creates it. The first level that fails stops the walk, and
 * folders created before it remain. Failures are logged and marked in the shared SetupState.
 */
#include "fileops/directories.h"

#include <cstdio>

#include "logs/setup_log.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/last_error.h"
#include "platform/ui/gdi.h"
#include "setup/setup_state.h"

namespace linkinstall {

void WriteErrorBlock(SetupLog& log, const char* headline, DWORD error, const std::string& details) {
  char code[32];
  std::snprintf(code, sizeof code, "%0x", static_cast<unsigned>(error));
  log.Write(std::string(48, '=') + "\n" + headline + "\nError Code Is: " + code + "\n" + details + "\n" +
            std::string(48, '-') + "\n");
}

BOOL EnsureDirectory(const std::string& directory, BOOL create, SetupLog& log, SetupState& state) {
  WIN32_FIND_DATAA found = {};
  HANDLE search = FindFirstFileA(directory.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return TRUE;
    log.Write("Illegal file exists.\n");
    state.errors.internal = TRUE;
    return FALSE;
  }
  // A missing folder that is not to be created is a plain FALSE, without a log line or the
  // internal error.
  if (!create) return FALSE;
  if (CreateDirectoryA(directory.c_str(), nullptr)) return TRUE;
  // Read at once, before the logging calls can replace the thread's error code.
  const DWORD error = GetLastError();
  state.errors.internal = TRUE;
  WriteErrorBlock(log, "Create Directory Error!!!", error, "Could not create directory\n" + directory);
  return FALSE;
}

BOOL GetSystemDrive(std::string& drive, SetupLog& log) {
  char folder[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryA(folder, sizeof folder);
  // GetSystemDirectoryA returns 0 on failure and the size it needs when the buffer is too small,
  // so a length at or above the buffer size means the text is unusable.
  if (length == 0 || length >= sizeof folder) {
    log.Write("Could not get system directory.");
    return FALSE;
  }
  const std::string path(folder, length);
  // A system folder without a drive letter gives an empty drive and still TRUE.
  drive = path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
  return TRUE;
}

BOOL CreateDirectoryPath(const std::string& directory, SetupLog& log, SetupState& state) {
  // Stepping by characters keeps a trail byte equal to "\" from counting as a
  // separator.
  const char* const start = directory.c_str();
  const char* at = start;
  while (*at != '\0' && *at != '\\') at = CharNextA(at);
  if (*at == '\0') return FALSE;
  if (at[1] == '\0') return TRUE;
  // For "C:\A\B" the walk starts at "A", ensures "C:\A" at the next separator, and leaves "C:\A\B"
  // to the call after the loop.
  for (at = CharNextA(at); *at != '\0'; at = CharNextA(at)) {
    if (*at != '\\') continue;
    if (!EnsureDirectory(std::string(start, at), TRUE, log, state)) return FALSE;
  }
  return EnsureDirectory(directory, TRUE, log, state);
}

}  // namespace linkinstall
