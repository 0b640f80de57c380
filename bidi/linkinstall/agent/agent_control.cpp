/*
 * Switches the agent on and off in its two forms, both found through the agent key under
 * HKEY_LOCAL_MACHINE. For the 9x program the key gives a thread id, and WM_QUIT is posted to that
 * thread. For the NT service it gives a path, a name and a display name, which must match the
 * fixed values before the service manager is opened. Creating the service does not start it;
 * StartAgentService is a separate, later call. LaunchProgram uses neither the key nor the service
 * manager.
 */
#include "agent/agent_control.h"

#include <cstdio>

#include "common/handles/service_handle.h"
#include "common/handles/service_stop.h"
#include "common/registry/registry.h"
#include "internal/text.h"
#include "logs/setup_log.h"
#include "platform/clock.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/services/services.h"
#include "platform/sync.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui_types.h"

namespace linkinstall {
namespace {

constexpr const char* kQuitEventName = "KLRRWardex95QuitEvent";

using handles::ServiceHandle;

// Wants a drive letter, a colon and a slash: "C:\a.exe" passes, while the drive-relative "C:a.exe"
// and a "\\server" path fail. The length test comes first and guards the indexing.
bool IsAbsolute(const std::string& path) {
  return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

}  // namespace

BOOL ReadAgent95ThreadId(DWORD& id) {
  Registry key(HKEY_LOCAL_MACHINE, kAgentKey);
  if (!key.IsOpen()) return FALSE;
  const std::string text = key.GetString("MainThreadID", "");
  unsigned value = 0;
  // Reads at most eight hexadecimal digits, so "0000012C" gives 300; id stays untouched on FALSE.
  if (text.empty() || std::sscanf(text.c_str(), "%08x", &value) != 1) return FALSE;
  id = value;
  return TRUE;
}

void QuitAgent95() {
  DWORD id = 0;
  if (!ReadAgent95ThreadId(id)) return;
  PostThreadMessageA(id, WM_QUIT, 0, 0);
  HANDLE quit = CreateEventA(nullptr, FALSE, TRUE, kQuitEventName);
  if (quit) CloseHandle(quit);
}

BOOL ControlAgent95(int on) {
  if (on != 1) QuitAgent95();
  return TRUE;
}

BOOL ControlAgentService(int on, const std::string& targetDir, SetupLog& log, StopWait wait) {
  Registry key(HKEY_LOCAL_MACHINE, kAgentKey);
  if (!key.IsOpen()) return FALSE;
  const std::string path = key.GetString("WardexNTExePath", "");
  if (path.empty()) return FALSE;
  const std::string name = key.GetString("WardeNTInternalName", "");
  if (name.empty()) return FALSE;
  const std::string display = key.GetString("WardexNTDisplayedName", "");
  if (display.empty()) return FALSE;
  // The key is open to every user: acting on what it names would let a user
  // have an administrator's setup install or delete any service.
  if (name != kAgentServiceName || display != kAgentDisplayName ||
      !EqualNoCase(path, targetDir + "\\" + kAgentServiceProgram)) {
    log.Write("ControlAgentService: The agent key names another service: " + name + ", " + path);
    return FALSE;
  }
  if (on == 1) {
    CreateAgentService(path, name, display);
  } else {
    DeleteAgentService(name, log, wait);
  }
  // TRUE says that the key passed the checks; the results of creating or deleting are not passed
  // on.
  return TRUE;
}

BOOL CreateAgentService(const std::string& path, const std::string& serviceName, const std::string& displayName) {
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return TRUE;
  // When a service of this name exists, the call fails and the existing one keeps its settings.
  ServiceHandle service(CreateServiceA(manager.get(), serviceName.c_str(), displayName.c_str(), SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                       path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  return TRUE;
}

BOOL DeleteAgentService(const std::string& serviceName, SetupLog& log, StopWait wait) {
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return FALSE;
  ServiceHandle service(OpenServiceA(manager.get(), serviceName.c_str(), SERVICE_ALL_ACCESS));
  if (!service) return FALSE;
  // A timeout is only logged, and the deletion goes ahead: Windows marks the service and removes
  // it once it has stopped and its last handle is closed.
  if (handles::StopServiceWithin(service.get(), wait.poll_ms, wait.limit_ms).timed_out) log.Write("Service did not stop.");
  return DeleteService(service.get());
}

BOOL StartAgentService(const std::string& serviceName) {
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return FALSE;
  ServiceHandle service(OpenServiceA(manager.get(), serviceName.c_str(), SERVICE_ALL_ACCESS));
  if (!service) return FALSE;
  // TRUE means the start was accepted; the service may still be in START_PENDING.
  return StartServiceA(service.get(), 0, nullptr);
}

BOOL LaunchProgram(const std::string& path) {
  if (!IsAbsolute(path)) return FALSE;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // The path goes in as the application name, so spaces in it do not split it and no search path
  // is used.
  if (!CreateProcessA(path.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                      &startup, &process)) {
    return FALSE;
  }
  // Closing the handles does not end the program, which runs on without being waited for.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return TRUE;
}

}  // namespace linkinstall
