/*
 * Removes installed files while honouring the reference counts under SharedDLLs.
 * DeleteInstalledFile drops one use of a shared file and deletes it only at the last use; a file
 * that is not shared goes straight to deletion. DeleteOrScheduleFile then deletes at once or, when
 * the file is in use, leaves it to the next restart. Separately, the print monitors in the
 * registry are searched to tell whether the language monitor library is still needed.
 */
#include "fileops/installed_file_removal.h"

#include <cstdio>

#include "common/registry/registry.h"
#include "internal/registry_access.h"
#include "internal/text.h"
#include "fileops/file_states.h"
#include "fileops/package_copy.h"
#include "logs/setup_log.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "setup/setup_state.h"

namespace linkinstall {
namespace {

constexpr const char* kSharedDllsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr const char* kMonitorsKey = "System\\CurrentControlSet\\control\\Print\\Monitors";
constexpr const char* kW2kLanguageMonitor = "langmon2.dll";

std::string FileNameOf(const std::string& path) {
  // Splitting at ":" as well turns "C:langmon2.dll" into "langmon2.dll".
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

DWORD ReleaseSharedDll(const std::string& path) {
  Registry key(HKEY_LOCAL_MACHINE, kSharedDllsKey, TRUE, kOpenOrCreateAccess);
  if (!key.IsOpen()) return 0;
  if (!key.IsDword(path.c_str())) return 1;
  const DWORD count = key.GetDword(path.c_str(), 0);
  // A count of 3 is stored as 2 and 2 is returned; a count of 1 or 0 removes the value and returns
  // 0, so no zero count is left behind.
  if (count <= 1) {
    key.DeleteValue(path.c_str());
    return 0;
  }
  key.SetDword(path.c_str(), count - 1);
  return count - 1;
}

namespace {

// Whether the file's count under SharedDLLs is down to its last use (a
// DWORD of 0 or 1); a missing or non-DWORD count keeps the file.
bool IsLastSharedUse(const std::string& path) {
  // Opened without the create flag: asking about a count must not create the key.
  const Registry key(HKEY_LOCAL_MACHINE, kSharedDllsKey);
  return key.IsOpen() && key.IsDword(path.c_str()) && key.GetDword(path.c_str(), 0) <= 1;
}

int DeleteOrScheduleFile(const std::string& path, SetupLog& log, SetupState& state, int osCode) {
  // The probe opens the file exclusively and closes it again, so DeleteFileA can still fail if
  // another program opens the file in between.
  switch (GetFileOpenState(path)) {
    case 0: {
      log.Write(path + ": Going to call DeleteFile().");
      if (DeleteFileA(path.c_str())) {
        log.Write(path + ": DeleteFile() succeed.");
        return 0;
      }
      char code[16];
      std::snprintf(code, sizeof code, "%0x", static_cast<unsigned>(GetLastError()));
      log.Write("Could not delete file:\t" + path + "\nError code is:\t" + code);
      return 2;
    }
    case 2:
      log.Write(path + ": Going to call DeleteOnReboot()");
      DeleteOnReboot(path, log, state, osCode);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// A shared file's last count goes only after the file itself: a removal
// killed in between finds the file gone and its count at one, and releases
// that count when run again, instead of keeping a file that no count holds.
int DeleteInstalledFile(const std::string& path, BOOL shared, SetupLog& log, SetupState& state, int osCode) {
  WIN32_FIND_DATAA found = {};
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // The file is already gone, so only a last count is cleared. A higher count belongs to other
    // users and is left as it is.
    if (shared && IsLastSharedUse(path)) ReleaseSharedDll(path);
    return 0;
  }
  FindClose(search);
  if (!shared) {
    log.Write(path + ": Stand alone file.");
    return DeleteOrScheduleFile(path, log, state, osCode);
  }
  // With a count of 2 this use is released, 1 is stored and the file stays; the next removal finds
  // 1 and goes on to delete. A shared file without a count also ends here, and nothing is written
  // for it.
  if (!IsLastSharedUse(path)) {
    ReleaseSharedDll(path);
    log.Write(path + ": RefCount is more than 1.");
    return 0;
  }
  log.Write(path + ": RefCount got 0.");
  const int result = DeleteOrScheduleFile(path, log, state, osCode);
  ReleaseSharedDll(path);
  return result;
}

BOOL FindMonitorByDriver(const std::string& library) {
  Registry monitors(HKEY_LOCAL_MACHINE, kMonitorsKey);
  if (!monitors.IsOpen()) return FALSE;
  for (DWORD index = 0;; ++index) {
    const std::string name = monitors.EnumKey(index);
    // An empty name marks the end of the enumeration, so the library was not found.
    if (name.empty()) return FALSE;
    Registry monitor(HKEY_LOCAL_MACHINE, (std::string(kMonitorsKey) + "\\" + name).c_str());
    if (!monitor.IsOpen()) return FALSE;
    if (EqualNoCase(monitor.GetString("Driver", "", 256), library)) return TRUE;
  }
}

BOOL IsW2kLanguageMonitorInUse(const std::string& path, int osCode) {
  // The cheap tests come first, so the registry is searched only on system code 4 and for this one
  // file name.
  return osCode == 4 && EqualNoCase(FileNameOf(path), kW2kLanguageMonitor) &&
         FindMonitorByDriver(kW2kLanguageMonitor);
}

}  // namespace linkinstall
