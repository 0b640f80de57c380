/*
 * Settles the source and target folders, the package version and the administrator flags in the
 * setup state. An install takes its source from the current directory, a change or uninstall from
 * the installation record. A target derived from the registry wins over the directory switch,
 * which wins over the default. Later steps read what earlier ones stored, and the first failure
 * skips the rest.
 */
#include "record/directory_check.h"

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "fileops/admin_rights.h"
#include "fileops/directories.h"
#include "internal/text.h"
#include "logs/setup_log.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/security/file_security.h"

namespace linkinstall {
namespace {

constexpr size_t kRouterProgramSuffixLength = 9;  // "\KLRR.EXE"

bool IsWindowsNt(int osCode) { return osCode >= 2; }

BOOL FindPackageIni(SetupState& state) {
  SetupLog& log = *state.log;
  char current[MAX_PATH] = {};
  const DWORD length = GetCurrentDirectoryA(sizeof current, current);
  // On success the length excludes the terminator; when the buffer is too small it is the size
  // needed, so 260 or more means no path was stored.
  if (length == 0 || length >= sizeof current) {
    log.WriteError("Could not get current directory.");
    state.errors.internal = TRUE;
    return FALSE;
  }
  state.sourceDir = current;
  log.Write("Current directory is: " + state.sourceDir);
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA((state.sourceDir + "\\Etc\\KLAPI.ini").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    log.Write("Seems not to be executed in correct directory.");
    state.errors.fileMissing = TRUE;
    return FALSE;
  }
  FindClose(find);
  // The search matches folders as well as files, so a folder named KLAPI.ini has to be ruled out
  // by its attribute.
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    log.Write("Strange directory (KLAPI.ini) exists.");
    state.errors.internal = TRUE;
    return FALSE;
  }
  return TRUE;
}

BOOL FindRecordedInstallation(SetupState& state) {
  const Registry record(HKEY_LOCAL_MACHINE, stacklayout::kInstallRecordKey);
  const std::string directory = record.GetString("InstallDir", "", 256);
  if (!directory.empty()) {
    state.sourceDir = directory;
    // Makes CheckDirectories skip the package version, because the source is now an installed
    // folder and not a package.
    state.inExistingInstallation = TRUE;
    return TRUE;
  }
  state.log->Write("KLAPI seems not to be installed.");
  state.log->Write("/Act=Ch or /Act=Un option is not available.");
  state.errors.internal = TRUE;
  return FALSE;
}

BOOL ReadRouterDirectory(SetupState& state) {
  const Registry router(HKEY_LOCAL_MACHINE, stacklayout::kRouterKey);
  const std::string program = router.GetString(stacklayout::kExePathValue, "");
  if (!program.empty()) {
    // Cuts the program name off by length: "C:\KL\KLRR.EXE" has 14 characters, and dropping 9
    // leaves "C:\KL". A value of 9 characters or fewer gives an empty folder, which the protection
    // check below refuses from code 3 up.
    state.targetDir = program.size() > kRouterProgramSuffixLength
                          ? program.substr(0, program.size() - kRouterProgramSuffixLength)
                          : std::string();
    state.routerRegistered = TRUE;
  } else if (state.action == SetupAction::kUninstall) {
    // A full removal deletes the router's keys before the installation
    // record, so a removal killed in between is finished in the recorded
    // folder, which is the router's.
    state.targetDir = state.sourceDir;
  } else if (state.action == SetupAction::kChange) {
    state.log->Write("EXEPath registry could not be read.");
    state.errors.internal = TRUE;
    return FALSE;
  } else {
    // No router is registered yet, so the target stays as it was and CheckDirectories picks the
    // switch or the default.
    return TRUE;
  }
  if (!IsProtectedInstallation(state.targetDir, state.osCode)) {
    state.log->Write("Installation directory is writable by other users: " + state.targetDir);
    state.errors.internal = TRUE;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL IsProtectedInstallation(const std::string& targetDir, int osCode) {
  if (osCode < 3) return TRUE;
  // With an empty folder the second path below would become "\linkinstall.log", in the root of the
  // current drive.
  if (targetDir.empty()) return FALSE;
  // The log is tested apart from its folder because a file can carry access rights of its own.
  return !platform::security::WritableByNonAdministrators(targetDir) &&
         !platform::security::WritableByNonAdministrators(targetDir + "\\linkinstall.log");
}

BOOL FindDefaultTargetDir(SetupState& state) {
  std::string drive;
  if (!GetSystemDrive(drive, *state.log)) {
    state.errors.internal = TRUE;
    return FALSE;
  }
  if (state.osCode == 2) {
    const std::string win32app = drive + "\\Win32App";
    const DWORD attributes = GetFileAttributesA(win32app.c_str());
    const bool is_file = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // A missing Win32App is still chosen; only a plain file of that name, which cannot hold
    // folders, moves the target, from "C:\Win32App\QUARN\KLAPI" to "C:\QUARN\KLAPI" when the drive
    // is "C:".
    state.targetDir = (is_file ? drive : win32app) + "\\QUARN\\KLAPI";
    return TRUE;
  }
  const Registry windows(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
  const std::string common = windows.GetString("CommonFilesDir", "");
  if (!common.empty()) {
    state.targetDir = common + "\\QUARN\\KLAPI";
  } else {
    state.log->Write("Error: Couldn't get program directory.");
    state.targetDir = drive + "\\Program Files\\Common Files\\QUARN\\KLAPI";
  }
  return TRUE;
}

BOOL CheckDirectories(SetupState& state, EveryoneAttributes& everyone) {
  if (IsWindowsNt(state.osCode)) {
    state.ntAdmin = IsUserAdmin();
    state.ntNonAdmin = !state.ntAdmin;
  }
  BOOL result = TRUE;
  if (state.action == SetupAction::kInstall) {
    result = FindPackageIni(state);
  } else if (state.action == SetupAction::kChange || state.action == SetupAction::kUninstall) {
    result = FindRecordedInstallation(state);
  }
  if (result) result = ReadRouterDirectory(state);
  if (result) {
    if (!state.targetDir.empty()) {
      // A switch that disagrees with the registered folder is only noted and the run goes on; a
      // difference in case alone does not count.
      if (state.action == SetupAction::kInstall && !state.dirSwitch.empty() &&
          !EqualNoCase(state.dirSwitch, state.targetDir)) {
        state.log->Write("/Dir=... parameter is ignored.");
        state.errors.dirIgnored = TRUE;
      }
    } else if (!state.dirSwitch.empty()) {
      state.targetDir = state.dirSwitch;
    } else {
      result = FindDefaultTargetDir(state);
    }
  }
  if (result && !state.inExistingInstallation) {
    char version[16] = {};
    GetPrivateProfileStringA("KLAPIVersion", "Version", "", version, sizeof version,
                             (state.sourceDir + "\\Etc\\KLAPI.ini").c_str());
    state.setupVersion = version;
  }
  if (result && IsWindowsNt(state.osCode)) {
    result = everyone.Build(*state.log);
    if (!result) state.errors.internal = TRUE;
    // The state keeps a pointer into the caller's object, so that object must outlive each use of
    // the attributes.
    state.everyoneAttributes = everyone.Get();
  }
  return result;
}

}  // namespace linkinstall
