#include "removal/full_removal.h"

#include "common/registry/registry.h"
#include "fileops/directories.h"
#include "fileops/restart_names.h"
#include "files/component_files.h"
#include "files/package_files.h"
#include "internal/owned_handle.h"
#include "internal/registry_access.h"
#include "internal/text.h"
#include "logs/delete_logged_file.h"
#include "logs/install_log_reader.h"
#include "logs/setup_log.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/last_error.h"
#include "platform/processes.h"
#include "platform/profile.h"
#include "platform/threads.h"
#include "platform/ui/ui_types.h"
#include "setup/setup_state.h"

namespace linkinstall {
namespace {

constexpr const char* kSetupProgram = "linkinstall.exe";
constexpr const char* kSetupLibrary = "linkinstall.dll";

// A folder search, closed with the object.
class FolderSearch {
 public:
  FolderSearch(const std::string& pattern, WIN32_FIND_DATAA& found) : handle_(FindFirstFileA(pattern.c_str(), &found)) {}
  ~FolderSearch() {
    if (valid()) FindClose(handle_);
  }
  FolderSearch(const FolderSearch&) = delete;
  FolderSearch& operator=(const FolderSearch&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  bool Next(WIN32_FIND_DATAA& found) { return FindNextFileA(handle_, &found) != FALSE; }

 private:
  HANDLE handle_;
};

// Whether the folder holds anything besides the setup program and this library.
bool HoldsOtherFiles(const std::string& folder) {
  WIN32_FIND_DATAA found{};
  FolderSearch search(folder + "\\*.*", found);
  if (!search.valid()) return false;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != ".." && !EqualNoCase(name, kSetupProgram) && !EqualNoCase(name, kSetupLibrary))
      return true;
  } while (search.Next(found));
  return false;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool FileIsGone(const std::string& path) {
  return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND;
}

// The batch that would delete the setup program cannot be written: the setup
// log names what stays, then the error.
OwnedHandle NoSelfDeletion(SetupState& state, const std::string& failure) {
  if (state.log != nullptr)
    state.log->WriteError(failure + ": " + state.targetDir + "\\" + kSetupProgram + ", " + state.targetDir + "\\" +
                          kSetupLibrary + " and the folder " + state.targetDir + " stay");
  return OwnedHandle();
}

}  // namespace

BOOL RemoveByLog(SetupState& state) {
  SetupLog& log = *state.log;
  BOOL result = TRUE;
  if (!state.inkvigilPresent) {
    Registry quarn(HKEY_LOCAL_MACHINE, "Software\\QUARN", TRUE, kOpenOrCreateAccess, state.everyoneAttributes);
    if (quarn.IsOpen()) {
      result = quarn.DeleteKey("DAReridiv");
    } else {
      log.Write("Error in opening registry: Software\\QUARN");
    }
  }

  const std::string installLog = state.targetDir + "\\" + kInstallLogName;
  // The log goes after every other file it lists: without it, a removal
  // killed after that left nothing for this one, and editing the log below
  // would make it again, empty, and keep the folder from going.
  if (result && FileIsGone(installLog)) return result;
  if (result) {
    // The running setup program and this library stay for the batch file.
    // No access right changes here: the removal only deletes.
    std::string section = state.targetDir;
    if (!MakeShortPath(section, log, state)) {
      result = FALSE;
    } else if (!WritePrivateProfileStringA(section.c_str(), kSetupProgram, nullptr, installLog.c_str()) ||
               !WritePrivateProfileStringA(section.c_str(), kSetupLibrary, nullptr, installLog.c_str())) {
      log.WriteError("Error in WritePrivateProfileString() to the file " + installLog);
      state.errors.internal = TRUE;
      result = FALSE;
    }
  }
  if (result) {
    if (state.inkvigilPresent) result &= RestoreInkvigilSetup(state);
    std::string shortLog = installLog;
    result &= MakeShortPath(shortLog, log, state);
  }

  InstallLogReader reader(installLog);
  if (result) {
    reader.Read();  // what was read before a failure is removed all the same
    std::string subLog;
    if (state.inkvigilPresent) {
      subLog = state.targetDir + "\\Setup.log";
      result &= MakeShortPath(subLog, log, state);
    }
    if (result && DeleteLoggedFile(reader, subLog, log, state, state.osCode) == 1) state.errors.filesAtRestart = TRUE;
  }
  return result;
}

std::string SelfDeleteBatchText(const std::string& targetDir, const std::string& batchPath,
                                const std::string& pifPath, bool otherFiles) {
  const std::string dll = Quoted(targetDir + "\\" + kSetupLibrary);
  const std::string exe = Quoted(targetDir + "\\" + kSetupProgram);
  const std::string pif = Quoted(pifPath);
  std::string text;
  for (const std::string& line : {std::string(":Repeat"), "del " + dll, "del " + exe, "del " + pif,
                                  "if exist " + dll + " goto Repeat", "if exist " + exe + " goto Repeat",
                                  "if exist " + pif + " goto Repeat",
                                  std::string(otherFiles ? "rem " : "") + "rmdir " + Quoted(targetDir),
                                  "del " + Quoted(batchPath)}) {
    text += line + "\r\n";
  }
  return text;
}

OwnedHandle StartSelfDeleteBatch(SetupState& state) {
  const bool otherFiles = HoldsOtherFiles(state.targetDir);

  std::string tempDir;
  char temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof temp, temp);
  if (length > 0 && length < sizeof temp) {
    tempDir.assign(temp, length - 1);
    if (EqualNoCase(tempDir, state.targetDir)) tempDir.clear();
  }
  if (tempDir.empty()) {
    SetupLog quiet;  // the batch reports nothing
    if (!GetSystemDrive(tempDir, quiet)) return OwnedHandle();
  }
  const std::string bat = tempDir + "\\DelKLSet.bat";
  const std::string pif = tempDir + "\\DelKLSet.pif";

  {
    OwnedHandle file(CreateFileA(bat.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return NoSelfDeletion(state, "Error in creating the batch file " + bat);
    const std::string text = SelfDeleteBatchText(state.targetDir, bat, pif, otherFiles);
    DWORD written = 0;
    const BOOL wrote = WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    if (!wrote || written != text.size()) {
      if (wrote) SetLastError(ERROR_DISK_FULL);  // a short write: the disk took no more
      file.reset();
      {
        platform::PreserveLastError keep;
        DeleteFileA(bat.c_str());  // a batch cut short must never run
      }
      return NoSelfDeletion(state, "Error in writing the batch file " + bat);
    }
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(bat.c_str(), nullptr, nullptr, nullptr, FALSE, IDLE_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr,
                      "\\", &startup, &child)) {
    return OwnedHandle();
  }
  SetThreadPriority(child.hThread, THREAD_PRIORITY_IDLE);
  CloseHandle(child.hProcess);
  return OwnedHandle(child.hThread);
}

void ReleaseSelfDeleteBatch(OwnedHandle batch) {
  if (!batch.valid()) return;
  // The batch waits at idle priority while this process ends quickly.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  ResumeThread(batch.get());
}

}  // namespace linkinstall
