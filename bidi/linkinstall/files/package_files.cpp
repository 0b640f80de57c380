/*
 * Runs the file phase for the selected components: it loads their lists, checks package files,
 * disk space and files in use, and only then copies. The checks of all components come before the
 * first package file is copied, so a missing file, or one in use that may not be deferred, stops
 * the run with the installed files unchanged. The SetupState carries the paths, the log and the
 * error flags from step to step. At the end the log gets entries for itself and for files made at
 * run time.
 */
#include "files/package_files.h"

#include <cstdio>

#include "fileops/access_rights.h"
#include "fileops/admin_rights.h"
#include "fileops/directories.h"
#include "fileops/file_states.h"
#include "fileops/network_provider.h"
#include "fileops/package_copy.h"
#include "fileops/restart_names.h"
#include "logs/setup_log.h"
#include "platform/directories.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "setup/setup_state.h"

namespace linkinstall {
namespace {

constexpr const char* kInkvigilSetup = "vigilsetup.exe";
constexpr const char* kInkvigilSetupKept = "vigilsetup.ex0";

// Files that the IPX provider's NetWare programs make beside the log at run
// time; logged so that the removal takes them too.
constexpr const char* kRunTimeFiles[] = {"Param", "Param16b", "PSQUE.DAT", "PSSAP.DAT"};

// The everyone identifier, freed with the object.
class EveryoneSid {
 public:
  EveryoneSid() = default;
  ~EveryoneSid() {
    if (sid_) FreeEveryoneSid(sid_);
  }
  // A copy would free the same identifier twice.
  EveryoneSid(const EveryoneSid&) = delete;
  EveryoneSid& operator=(const EveryoneSid&) = delete;
  BOOL Make(SetupLog& log) { return MakeEveryoneSid(sid_, log); }
  PSID get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

// A size of the package's "Size" section, or false with the line logged.
bool ReadSize(const char* key, const std::string& ini, long& size, SetupState& state) {
  char text[32] = {};
  const DWORD length = GetPrivateProfileStringA("Size", key, "", text, sizeof text, ini.c_str());
  // A length of 31 in the 32-byte buffer means the value was cut off, so it is refused rather than
  // read as a smaller size.
  if (length == 0 || length == sizeof text - 1 || std::sscanf(text, "%ld", &size) != 1) {
    state.log->Write(std::string("Invaid ini file field: Size, ") + key + ".");
    state.errors.internal = TRUE;
    return false;
  }
  return true;
}

// Whether free bytes cover a size; a negative size needs nothing.
bool Enough(unsigned long long freeBytes, long size) {
  // The sign is tested first because a cast of -1 would give a huge number that no disk could
  // cover.
  return size < 0 || freeBytes >= static_cast<unsigned long long>(size);
}

using FreeSpaceEx = BOOL (*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

// The free bytes of each disk against its size; both disks are checked.
BOOL CompareFreeSpace(unsigned long long targetFree, unsigned long long systemFree, long targetSize, long systemSize,
                      SetupState& state) {
  BOOL result = TRUE;
  if (!Enough(targetFree, targetSize)) {
    state.log->Write("Target disk space is not enough.");
    state.errors.diskSpace = TRUE;
    result = FALSE;
  }
  if (!Enough(systemFree, systemSize)) {
    state.log->Write("System disk space is not enough.");
    state.errors.diskSpace = TRUE;
    result = FALSE;
  }
  return result;
}

// Copies one of Inkvigil's setup program's names onto the other when the
// first is there and (for the keeping copy) the second is not.
BOOL CopyInkvigilSetup(const char* from, const char* to, bool onlyWhenMissing, SetupState& state) {
  const int fromState = GetFileOpenState(state.targetDir + "\\" + from);
  // States 0 and 2 both mean that the file is there, 2 that it is in use; otherwise there is
  // nothing to copy and that is no failure.
  if (fromState != 0 && fromState != 2) return TRUE;
  // An existing kept copy stays, so a later run cannot replace it with whatever then has the
  // program's name.
  if (onlyWhenMissing && GetFileOpenState(state.targetDir + "\\" + to) != 1) return TRUE;
  switch (CopyPackageFile(state.targetDir, from, state.targetDir, to, FALSE, *state.log, state, state.osCode)) {
    case 0: return TRUE;
    case 1: state.errors.filesAtRestart = TRUE; return TRUE;
    default: state.errors.internal = TRUE; return FALSE;
  }
}

}  // namespace

BOOL CheckDiskSpace(SetupState& state) {
  SetupLog& log = *state.log;
  const std::string ini = state.sourceDir + "\\Etc\\KLAPI.ini";
  long targetSize = 0, systemSize = 0;
  if (!ReadSize("Target", ini, targetSize, state) || !ReadSize("System", ini, systemSize, state)) return FALSE;

  const int os = state.osCode;
  // These systems ask GetDiskFreeSpaceEx, looked up at run time so that the program still loads
  // where kernel32 lacks it; a missing function skips the check and lets the installation go on.
  if (os == 1 || os == 3 || os == 4 || (os == 0 && state.win95NewBuild)) {
    HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
    auto query = kernel ? platform::EntryAs<FreeSpaceEx>(GetProcAddress(kernel, "GetDiskFreeSpaceExA")) : nullptr;
    if (!query) {
      log.WriteError("Could not get address of GetDiskFreeSpaceEx.");
      if (kernel) FreeLibrary(kernel);
      return TRUE;
    }
    log.Write("Going in calling GetDiskFreeSpaceEx.");
    std::string drive;
    ULARGE_INTEGER targetFree{}, systemFree{}, total{}, totalFree{};
    // The second argument receives the bytes available to the calling user, which can be less than
    // the disk's free total under quotas.
    const BOOL queried = GetSystemDrive(drive, log) && query(state.targetDir.c_str(), &targetFree, &total, &totalFree) &&
                         query((drive + "\\").c_str(), &systemFree, &total, &totalFree);
    FreeLibrary(kernel);
    if (!queried) {
      log.WriteError("Failed in calling GetDiskFreeSpaceEx.");
      state.errors.internal = TRUE;
      return FALSE;
    }
    return CompareFreeSpace(targetFree.QuadPart, systemFree.QuadPart, targetSize, systemSize, state);
  }
  if (os == 2) {
    std::string drive;
    // GetDiskFreeSpace takes a root directory: "D:\Apps\Link" becomes "D:\".
    const std::string targetRoot = state.targetDir.substr(0, 2) + "\\";
    DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
    DWORD systemSectors = 0, systemBytes = 0, systemFreeClusters = 0;
    if (!GetSystemDrive(drive, log) ||
        !GetDiskFreeSpaceA(targetRoot.c_str(), &sectors, &bytes, &freeClusters, &clusters) ||
        !GetDiskFreeSpaceA((drive + "\\").c_str(), &systemSectors, &systemBytes, &systemFreeClusters, &clusters)) {
      log.WriteError("Failed in calling GetDiskFreeSpace.");
      state.errors.internal = TRUE;
      return FALSE;
    }
    // The leading 1ull keeps the product in 64 bits: 8 sectors of 512 bytes times 2000000 clusters
    // is 8192000000, past the 32-bit limit of 4294967295.
    const unsigned long long targetFree = 1ull * sectors * bytes * freeClusters;
    const unsigned long long systemFree = 1ull * systemSectors * systemBytes * systemFreeClusters;
    return CompareFreeSpace(targetFree, systemFree, targetSize, systemSize, state);
  }
  return TRUE;  // Windows 95 before its build 1000 has no way to ask
}

BOOL PreserveInkvigilSetup(SetupState& state) {
  if (!state.inkvigilPresent) return TRUE;
  return CopyInkvigilSetup(kInkvigilSetup, kInkvigilSetupKept, true, state);
}

// The reverse copy overwrites the program's name; without a kept copy it does nothing and
// succeeds.
BOOL RestoreInkvigilSetup(SetupState& state) { return CopyInkvigilSetup(kInkvigilSetupKept, kInkvigilSetup, false, state); }

BOOL InstallPackageFiles(SetupState& state, std::span<const SelectedComponent> selected) {
  SetupLog& log = *state.log;
  if (!CreateDirectoryPath(state.targetDir, log, state)) return FALSE;

  BOOL result = TRUE;
  for (const SelectedComponent& component : selected) {
    ComponentFiles& files = *component.files;
    files.targetFiles.Load(state.sourceDir, files.name, kTargetList, log);
    // The root slot has no system list, here or in the copy loop below.
    if (component.slot != kRootSlot) files.systemFiles.Load(state.sourceDir, files.name, kSystemList, log);
    // The &= keeps checking after a failure, so one run logs the missing files of every component.
    result &= CheckFiles(files, kTargetList, state);
    if (component.slot != kRootSlot) result &= CheckFiles(files, kSystemList, state);
  }
  if (result) result = CheckDiskSpace(state);

  bool anyInUse = false;
  ComponentFiles* lpt = nullptr;
  ComponentFiles* portFiles = nullptr;
  for (const SelectedComponent& component : selected) {
    anyInUse = anyInUse || component.files->fileInUse;
    if (component.slot == kLptSlot) lpt = component.files;
    if (component.slot == kPortFilesSlot) portFiles = component.files;
  }
  // Here force does not get round a file in use: the run ends with both errors set.
  if (state.force && state.ntNonAdmin) {
    if (anyInUse) {
      state.errors.filesInUse = TRUE;
      state.errors.adminRights = TRUE;
      result = FALSE;
    }
  } else if (state.force) {
    // The parallel-port files are replaced together at the next restart.
    if ((lpt && lpt->fileInUse) || (portFiles && portFiles->fileInUse)) {
      // One of the two in use is enough to defer both; a component that was not selected is null
      // here.
      if (lpt) lpt->replaceAtRestart = TRUE;
      if (portFiles) portFiles->replaceAtRestart = TRUE;
    }
  } else if (anyInUse) {
    state.errors.filesInUse = TRUE;
    result = FALSE;
  }
  // The program is kept before the copy loop, which could write a file of the same name.
  if (result) result = PreserveInkvigilSetup(state);

  const std::string installLog = state.targetDir + "\\" + kInstallLogName;
  EveryoneSid everyone;
  // Make runs only when the checks passed and the system needs access lists; otherwise the
  // identifier stays null and InstallFiles grants nothing.
  if (result && NeedDACLCheck(state.osCode, log) && everyone.Make(log)) {
    AddAccessRights(state.targetDir, kEveryoneFileAccess, everyone.get(), log);
    AddAccessRights(installLog, kEveryoneFileAccess, everyone.get(), log);
  }

  for (const SelectedComponent& component : selected) {
    if (!result) break;
    result = InstallFiles(*component.files, kTargetList, state, everyone.get());
    if (result && component.slot != kRootSlot) result = InstallFiles(*component.files, kSystemList, state, everyone.get());
  }
  if (!result) return FALSE;

  std::string section = state.targetDir;
  // The short form is used again so that these entries join the section InstallFiles wrote for the
  // same folder.
  if (!MakeShortPath(section, log, state)) return FALSE;
  auto write = [&](const char* number, const char* name) {
    log.Write(std::string("Going to call WritePrivateProfileString() ") + number + ", " + name + "=F");
    if (WriteProfileStringWithLog(section, name, "F", installLog, log)) return true;
    log.WriteError(std::string("Error in WritePrivateProfileString() to the file ") + kInstallLogName);
    state.errors.internal = TRUE;
    return false;
  };
  // These entries come last, so a run that failed earlier does not add them.
  if (!write("#4", kInstallLogName)) return FALSE;
  for (const char* name : kRunTimeFiles) {
    if (!write("#5", name)) return FALSE;
  }
  return TRUE;
}

}  // namespace linkinstall
