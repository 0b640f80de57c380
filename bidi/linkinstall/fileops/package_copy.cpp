/*
 * Puts package files in place, either at once or at the next restart. CopyPackageFile probes the
 * destination: a locked file, or a forced restart, goes to ReplaceOnReboot, and anything else is
 * copied to a temporary file in the same folder and renamed over the destination. ReplaceOnReboot
 * and DeleteOnReboot leave the work to WININIT.INI on Windows 9x and to MoveFileEx with a delayed
 * move elsewhere. Errors are logged, and those a caller has to know about are also marked in the
 * shared SetupState.
 */
#include "fileops/package_copy.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "fileops/directories.h"
#include "fileops/file_states.h"
#include "fileops/restart_names.h"
#include "internal/stop_point.h"
#include "logs/setup_log.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/profile.h"
#include "setup/setup_state.h"

namespace linkinstall {
namespace {

bool IsWindows9x(int osCode) { return osCode == 0 || osCode == 1; }

void WriteCopyError(SetupLog& log, DWORD error, const std::string& source, const std::string& destination) {
  WriteErrorBlock(log, "File Copy Error!!!", error, "Could not copy file\n" + source + "\nto\n" + destination);
}

// The temporary file a copy onto `dstName` uses in its folder: the same name
// for the same destination, so a copy killed midway leaves nothing that the
// next copy of that file does not reuse and rename away.
std::string CopyTemporaryName(const std::string& dstDir, const std::string& dstName) {
  std::uint32_t hash = 2166136261u;  // FNV-1a of the name, letter case ignored as the file system does
  for (unsigned char c : dstName) {
    // The bytes are unsigned because toupper is undefined for negative values other than EOF.
    // "Setup.dll" and "SETUP.DLL" give the same hash.
    hash ^= static_cast<unsigned char>(std::toupper(c));
    hash *= 16777619u;
  }
  char name[16];
  // The upper half is folded into the lower one so that all 32 bits count: 0x12345678 gives 0x1234
  // ^ 0x5678 = 0x444C and the name "lki444C.TMP". The name fits the 8.3 form.
  std::snprintf(name, sizeof name, "lki%04X.TMP", static_cast<unsigned>((hash ^ (hash >> 16)) & 0xFFFFu));
  return dstDir + "\\" + name;
}

// Copies onto the destination through a temporary file in its folder.
BOOL CopyIntoPlace(const std::string& source, const std::string& dstDir, const std::string& dstName,
                   const std::string& destination) {
  const std::string temporary = CopyTemporaryName(dstDir, dstName);
  DeleteFileA(temporary.c_str());  // a killed copy's leftover; setups run one at a time
  BOOL copied = CopyFileA(source.c_str(), temporary.c_str(), FALSE);
  if (copied) StopPoint("CopyPackageFile: temporary written");
  // Until the rename the destination keeps its old content, so a copy that breaks off never leaves
  // it half written. Both names are in one folder, so no move across volumes is needed.
  if (!copied || !MoveFileExA(temporary.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // CopyPackageFile reports GetLastError after the return, so the clean-up must not replace the
    // code of the failed copy or rename.
    platform::PreserveLastError keep;
    DeleteFileA(temporary.c_str());
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int CopyPackageFile(const std::string& srcDir, const std::string& srcName, const std::string& dstDir,
                    const std::string& dstName, BOOL forceRestart, SetupLog& log, SetupState& state, int osCode) {
  const std::string source = srcDir + "\\" + srcName;
  const std::string destination = dstDir + "\\" + dstName;
  log.Write("Going to copy\n\t" + source + "\n\tto\n\t" + destination);
  // A forced restart takes the locked path without probing the file. The method's results are 0
  // for copied, 1 for due at the next restart and 2 for failed.
  const int use = forceRestart ? 2 : GetFileOpenState(destination);
  if (use == 2) {
    log.Write("\tFile is locked.");
    log.Write("\t" + destination);
    return ReplaceOnReboot(dstDir, dstName, srcDir, srcName, log, state, osCode) ? 1 : 2;
  }
  // Any other state (free, missing, or not openable) is copied; a failed
  // copy reports itself.
  if (!CopyIntoPlace(source, dstDir, dstName, destination)) {
    WriteCopyError(log, GetLastError(), source, destination);
    return 2;
  }
  log.Write("\tFile copy succeed.");
  return 0;
}

BOOL ReplaceOnReboot(const std::string& dstDir, const std::string& dstName, const std::string& srcDir,
                     const std::string& srcName, SetupLog& log, SetupState& state, int osCode) {
  const std::string source = srcDir + "\\" + srcName;
  const std::string target = dstDir + "\\" + dstName;
  const auto temporary = RestartTemporaryName(target);
  if (!temporary) {
    // No Windows call has failed at this point, so an error is set for the block below to report.
    SetLastError(ERROR_FILE_EXISTS);
    WriteCopyError(log, GetLastError(), source, target);
    return FALSE;
  }
  // The new content is copied now, under a temporary name, so the restart needs only the installed
  // folder and not the package.
  if (!CopyFileA(source.c_str(), temporary->c_str(), FALSE)) {
    WriteCopyError(log, GetLastError(), source, *temporary);
    return FALSE;
  }
  StopPoint("ReplaceOnReboot: copied");
  if (IsWindows9x(osCode)) {
    // Both sides short: WININIT.INI is carried out before long names exist.
    std::string shortTemp = *temporary;
    std::string shortTarget = target;
    if (!MakeShortPath(shortTemp, log, state) || !MakeShortPath(shortTarget, log, state)) return TRUE;
    // An entry in "Rename" reads destination=source, so the target is the key and the temporary
    // file the value.
    if (WritePrivateProfileStringA("Rename", shortTarget.c_str(), shortTemp.c_str(), WininitPath().c_str())) {
      log.Write("\tAdded entry to wininit.ini.");
    } else {
      log.WriteError("\tFailed to add entry to wininit.ini.");
      state.errors.internal = TRUE;
    }
    return TRUE;
  }
  // Delayed operations run in the order they were registered. The old file must be deleted first,
  // because the move below is registered without the flag to replace an existing file.
  if (!MoveFileExA(target.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    const DWORD error = GetLastError();
    log.WriteError("\tMoveFileEx() failed.");
    // Delayed moves are recorded in a part of the registry that only administrators can write, so
    // denied access points to missing rights.
    if (error == ERROR_ACCESS_DENIED) state.errors.adminRights = state.errors.filesInUse = TRUE;
    return FALSE;
  }
  if (MoveFileExA(temporary->c_str(), target.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT)) {
    log.Write("\tMoveFileEx() succeed.");
    return TRUE;
  }
  const DWORD error = GetLastError();
  log.Write("\tMoveFileEx() failed.");
  if (error == ERROR_ACCESS_DENIED) state.errors.adminRights = TRUE;
  char line[48];
  std::snprintf(line, sizeof line, "\tError code is %0x", static_cast<unsigned>(error));
  log.Write(line);
  return FALSE;
}

BOOL DeleteOnReboot(const std::string& path, SetupLog& log, SetupState& state, int osCode) {
  if (IsWindows9x(osCode)) {
    std::string shortPath = path;
    if (!MakeShortPath(shortPath, log, state)) return TRUE;
    // Each deletion uses the same key, "NUL". An ordinary profile write would replace the previous
    // entry, so this one is appended.
    if (AppendProfileSectionEntry("Rename", "NUL", shortPath, WininitPath())) {
      log.Write("\tAdded entry to wininit.ini.");
    } else {
      log.WriteError("\tFailed to add entry to wininit.ini.");
      state.errors.internal = TRUE;
    }
    return TRUE;
  }
  // A null destination together with the delay flag means deletion at the restart.
  if (MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    log.Write("\tMoveFileEx() (delete) succeed.");
    return TRUE;
  }
  const DWORD error = GetLastError();
  log.WriteError("\tMoveFileEx() (delete) failed.");
  if (error == ERROR_ACCESS_DENIED) state.errors.adminRights = state.errors.filesInUse = TRUE;
  return FALSE;
}

}  // namespace linkinstall
