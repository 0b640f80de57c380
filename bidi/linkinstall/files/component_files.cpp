/*
 * Decides which files of a component need copying, copies them and records them in the install log
 * and the shared-DLL counts. CheckFiles must run first: it sets each entry's copy and inUse marks
 * and the component's fileInUse, and InstallFiles then acts on the copy marks. Failures are
 * collected in the SetupState's error flags besides the returned BOOL. The install log is both
 * output and input, because UpdateSharedCount looks there for files counted by an earlier run.
 */
#include "files/component_files.h"

#include "fileops/access_rights.h"
#include "fileops/directories.h"
#include "fileops/file_states.h"
#include "fileops/network_provider.h"
#include "fileops/package_copy.h"
#include "fileops/restart_names.h"
#include "internal/registry_access.h"
#include "internal/text.h"
#include "logs/setup_log.h"
#include "common/registry/registry.h"
#include "platform/directories.h"
#include "platform/profile.h"
#include "setup/setup_state.h"

namespace linkinstall {
namespace {

constexpr const char* kSharedDllsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr const char* kInkvigilLogName = "Setup.log";

std::string InstallLogPath(const SetupState& state) { return state.targetDir + "\\" + kInstallLogName; }

// Writes one install-log entry; a failure is the run's internal error.
BOOL WriteLogEntry(const std::string& number, const std::string& section, const std::string& key,
                   const std::string& value, const std::string& file, const char* fileName, SetupState& state) {
  SetupLog& log = *state.log;
  log.Write("Going to call WritePrivateProfileString() " + number + ", " + key + "=" + value);
  if (WriteProfileStringWithLog(section, key, value, file, log)) return TRUE;
  log.WriteError(std::string("Error in WritePrivateProfileString() to the file ") + fileName);
  state.errors.internal = TRUE;
  return FALSE;
}

}  // namespace

std::string SourceDirectory(const ComponentFiles& component, int kind, const SetupState& state) {
  if (component.folder.empty()) return state.sourceDir;
  return state.sourceDir + "\\" + component.folder + (kind == kTargetList ? "_t" : "_s");
}

std::string DestinationDirectory(int kind, const SetupState& state) {
  if (kind == kTargetList) return state.targetDir;
  char system[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryA(system, sizeof system);
  // A result as large as the buffer or larger is the size needed, not a path, so it counts as
  // unknown like a failed call.
  return length == 0 || length >= sizeof system ? std::string() : std::string(system, length);
}

BOOL CheckFiles(ComponentFiles& component, int kind, SetupState& state) {
  const std::string source = SourceDirectory(component, kind, state);
  const std::string destination = DestinationDirectory(kind, state);
  BOOL result = TRUE;
  component.List(kind).ForEach([&](ComponentFileEntry& entry) {
    const std::string package = source + "\\" + entry.name;
    const std::string installed = destination + "\\" + entry.name;
    switch (CompareFileTimes(package, installed)) {
      case 0:  // package newer
      case 4:  // nothing installed yet
        entry.copy = TRUE;
        break;
      case 1:
      case 2:
        // When the package file is not newer, the installed one is replaced only if its flags say
        // always.
        entry.copy = entry.always;
        break;
      default:  // the package lacks the file
        state.log->Write("File missing: " + package);
        state.errors.fileMissing = TRUE;
        result = FALSE;
        break;
    }
    switch (GetFileOpenState(installed)) {
      case 2:
        entry.inUse = TRUE;
        // A file in use matters only when it has to be replaced; one that stays as it is does not
        // hold up the component.
        if (entry.copy) component.fileInUse = TRUE;
        break;
      case 0:
      case 1:
        entry.inUse = FALSE;
        break;
      default:
        break;
    }
    // Walking on after a missing file lets the log name every one that is missing.
    return true;
  });
  return result;
}

BOOL InstallFiles(ComponentFiles& component, int kind, SetupState& state, PSID everyone) {
  ComponentFileList& list = component.List(kind);
  // An empty list returns before its directory is created or logged.
  if (list.empty()) return TRUE;
  SetupLog& log = *state.log;
  const std::string source = SourceDirectory(component, kind, state);
  const std::string destination = DestinationDirectory(kind, state);
  const std::string installLog = InstallLogPath(state);
  BOOL result = CreateDirectoryPath(destination, log, state);

  std::string shortDestination = destination;
  if (!MakeShortPath(shortDestination, log, state)) return FALSE;
  if (!WriteLogEntry("#1", "Files", shortDestination, "D", installLog, kInstallLogName, state)) return FALSE;

  list.ForEach([&](ComponentFileEntry& entry) {
    const std::string installed = destination + "\\" + entry.name;
    // This must be asked before the copy, because afterwards the file exists and a new one could
    // no longer be told from an old one.
    const BOOL newFile = GetFileOpenState(installed) == 1;
    if (everyone) AddAccessRights(installed, kEveryoneFileAccess, everyone, log);
    if (entry.copy) {
      // A result of 1 still counts as success, since the file waits for the restart; only a
      // failure ends the walk.
      switch (CopyPackageFile(source, entry.name, destination, entry.name, component.replaceAtRestart, log, state,
                              state.osCode)) {
        case 0: break;
        case 1: state.errors.filesAtRestart = TRUE; break;
        default:
          state.errors.internal = TRUE;
          result = FALSE;
          return false;
      }
    }
    const std::string value = entry.kind == FileKind::kPlain ? "F" : "S";
    // The count comes before the log entry: UpdateSharedCount takes a file found in the log as
    // already counted, so writing the entry first would keep a first installation over an existing
    // file from raising the count.
    if (entry.kind != FileKind::kPlain) result &= UpdateSharedCount(destination, entry, newFile, state);

    // The section is the short directory path, the same form under which UpdateSharedCount looks
    // the file up.
    std::string section = destination;
    if (!MakeShortPath(section, log, state) ||
        !WriteLogEntry("#2", section, entry.name, value, installLog, kInstallLogName, state)) {
      result = FALSE;
      return false;
    }

    if (state.inkvigilPresent && entry.recordForInkvigil) {
      const std::string inkvigilLog = state.targetDir + "\\" + kInkvigilLogName;
      bool listed = false;
      // Only files going to the installation folder are looked up in the "Setup" section, and one
      // already there gets no second entry.
      if (EqualNoCase(destination, state.targetDir)) {
        char present[16] = {};
        listed = GetPrivateProfileStringA("Setup", entry.name.c_str(), "", present, sizeof present,
                                          inkvigilLog.c_str()) > 0;
      }
      if (!listed && !WriteLogEntry("#3", section, entry.name, value, inkvigilLog, kInkvigilLogName, state)) {
        result = FALSE;
        return false;
      }
    }
    // A failed count ends the walk only here, after the file has been logged.
    return result != FALSE;
  });
  return result;
}

BOOL UpdateSharedCount(const std::string& directory, const ComponentFileEntry& entry, BOOL newFile,
                       SetupState& state) {
  SetupLog& log = *state.log;
  Registry key(HKEY_LOCAL_MACHINE, kSharedDllsKey, TRUE, kOpenOrCreateAccess);
  if (!key.IsOpen()) {
    log.Write(std::string("Error in opening registry: ") + kSharedDllsKey);
    state.errors.internal = TRUE;
    return FALSE;
  }
  const std::string path = directory + "\\" + entry.name;
  DWORD count = key.GetDword(path.c_str(), 0);
  if (entry.kind == FileKind::kFixedCount) {
    // The digit replaces whatever count was there: "3" gives 3 over an old 5.
    count = entry.count;
  } else if (newFile) {
    count = 1;
  } else {
    // A file this installation logged before was counted then.
    std::string section = directory;
    char logged[MAX_PATH] = {};
    const bool shortened = GetShortPathNameA(directory.c_str(), logged, sizeof logged) > 0;
    if (shortened) section = logged;
    char value[MAX_PATH] = {};
    const std::string installLog = InstallLogPath(state);
    const bool listed = shortened && GetPrivateProfileStringA(section.c_str(), entry.name.c_str(), "", value,
                                                              sizeof value, installLog.c_str()) > 0;
    // With a count of 2, a file not in the log goes to 3, and a rerun that finds it listed leaves
    // 3. A listed file whose count is absent or 0 gets 1.
    if (!listed) {
      ++count;
    } else if (count == 0) {
      count = 1;
    }
  }
  if (key.SetDword(path.c_str(), count)) {
    log.Write("Wrote SharedDLL " + path);
    return TRUE;
  }
  if (state.osCode == 0 || state.osCode == 1) {  // Windows 9x goes on
    log.Write("Failed in writing SharedDLL " + path + " but continue.");
    return TRUE;
  }
  log.Write("Failed in writing SharedDLL " + path);
  state.errors.internal = TRUE;
  return FALSE;
}

}  // namespace linkinstall
