/*
 * Starts the external programs that switch the request agent and install or remove the progserver
 * service, and reads the state both are in. Programs are started without waiting for them, so a
 * true or 1 result does not mean that their work is finished; UpdateProgServer therefore polls the
 * service state between removal and reinstallation. Both progserver operations first resolve the
 * same source and target paths and stop with a negative code if that fails. Nothing is cached:
 * each call reads the registry, files or service manager again.
 */
#include "prefs/agent_control.h"

#include <cstdint>
#include <cstdio>

#include "common/registry/registry.h"
#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/find_files.h"
#include "platform/processes.h"
#include "platform/services/services.h"
#include "status/common/component_paths.h"
#include "status/common/profile.h"
#include "status/common/program_command.h"

namespace vigilprefs {

namespace {

constexpr const char* kAgentKey = "software\\QUARN\\DAReridiv\\Wardex";
constexpr const char* kStackInfoKey = "software\\QUARN\\KLAPIInfo";
constexpr const char* kServiceName = "AGPPE_XE_PVJ_64";
constexpr const char* kProgServerFile = "progserver.EXE";
// Must equal WM_IVG_AGENTFIXRESULT in monitoring_prefs_dlg.h, the message the dialog's map
// handles; it is sent to the setup program in hex, 1034 as 40a.
constexpr UINT kAgentResultMessage = 1034;

// With no separate application name, CreateProcessA takes the program from the command line, which
// it wants as a writable buffer, hence the std::string and data().
bool StartProgram(const std::string& program, const std::string& options) {
  std::string command = status::ProgramCommand(program, options);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  // Closing the two handles does not end the program; it only drops our references, as nobody here
  // waits for it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// A service-manager handle, closed at the end of the scope.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  // A copy would close the same handle twice.
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

// Reads the time from the directory entry, without opening the file; time is left untouched when
// the result is false.
bool LastWriteTime(const std::string& path, FILETIME& time) {
  WIN32_FIND_DATAA data{};
  HANDLE search = FindFirstFileA(path.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  time = data.ftLastWriteTime;
  return true;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The source and target paths of progserver; 0 when both are known.
int ProgServerPaths(const std::string& driver, const std::string& model, std::string& source, std::string& target) {
  source = status::GetProgServerPath(driver.c_str(), model.c_str());
  if (source.empty()) return -1;
  // -2 is kept apart from -1 so that a configured path without a file can be told from no path at
  // all.
  if (!FileExists(source)) return -2;
  char system[MAX_PATH] = {};
  if (GetSystemDirectoryA(system, sizeof system) == 0) return -1;
  target = std::string(system) + "\\" + kProgServerFile;
  return 0;
}

}  // namespace

bool AgentInstalled() {
  const Registry agent(HKEY_LOCAL_MACHINE, kAgentKey, FALSE, KEY_READ);
  return agent.IsOpen() != FALSE;
}

bool SwitchAgent(HWND window, const std::string& model, bool on) {
  std::string folder;
  {
    const Registry info(HKEY_LOCAL_MACHINE, kStackInfoKey, FALSE, KEY_READ);
    folder = info.GetString("InstallDir", "", 256);
  }
  // Without an InstallDir the folder is assumed on the Windows drive: from "C:\WINDOWS" the first
  // two characters give "C:", and the fixed path follows.
  if (folder.empty()) {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    folder = std::string(windows).substr(0, 2) + "\\Program Files\\Common Files\\QUARN\\KLAPI";
  }
  // The folder cannot be empty here, so back() is valid; the test avoids a doubled backslash when
  // InstallDir already ends in one.
  if (folder.back() != '\\') folder += '\\';
  const status::ProfileIni model_section(model.c_str(), 0);
  const std::string program = folder + model_section.GetString("KLAPISetup", "linkinstall.exe", 256);
  // The longest text is 47 characters, with eight hex digits of window handle and "Off", so 96
  // bytes suffice. Window 0x1234 switched on gives "/Ret=WM:1234;40a /Agt=On".
  char options[96] = {};
  std::snprintf(options, sizeof options, "/Act=Ch /KLP=A:NC /Ret=WM:%x;%x /Agt=%s",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(window)), kAgentResultMessage,
                on ? "On" : "Off");
  return StartProgram(program, options);
}

// Callers test the sign: 0 and above means the service exists, even if its state could not be
// read. A service that is still starting or stopping counts as 1. The service handle is closed
// before the manager's, being declared after it.
int GetProgServerState() {
  const ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.get() == nullptr) return -2;
  const ServiceHandle service(OpenServiceA(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
  if (service.get() == nullptr) return -1;
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service.get(), &status)) return 0;
  return status.dwCurrentState == SERVICE_RUNNING ? 2 : 1;
}

int SetupProgServer(const std::string& driver, const std::string& model, bool install) {
  std::string source;
  std::string target;
  const int paths = ProgServerPaths(driver, model, source, target);
  // This comes before either branch, so removal too needs the model's source file to exist,
  // although it runs only the system folder's copy.
  if (paths != 0) return paths;
  if (install) {
    CopyFileA(source.c_str(), target.c_str(), FALSE);
    StartProgram(target, "/IS");
  } else {
    StartProgram(target, "/R");
  }
  return 1;
}

int UpdateProgServer(const std::string& driver, const std::string& model) {
  std::string source;
  std::string target;
  const int paths = ProgServerPaths(driver, model, source, target);
  if (paths != 0) return paths;
  FILETIME source_time{};
  FILETIME target_time{};
  const bool source_known = LastWriteTime(source, source_time);
  // Equal times count as up to date: a target of 10:05 or 10:00 against a source of 10:00 returns
  // 0. A missing target fails the second test and goes on to the installation.
  if (source_known && LastWriteTime(target, target_time) && CompareFileTime(&target_time, &source_time) >= 0)
    return 0;
  // Has to precede the removal; otherwise an unreadable source would cost the service that is
  // already installed.
  if (!source_known) return -3;
  SetupProgServer(driver, model, false);
  // The removal runs in its own process, so its end shows only when the service can no longer be
  // opened. That is 20 waits of 500 ms at most, after which the installation is tried regardless.
  for (int wait = 0; wait < 20 && GetProgServerState() >= 0; ++wait) Sleep(500);
  return SetupProgServer(driver, model, true);
}

}  // namespace vigilprefs
