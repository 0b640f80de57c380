// Switching the remote request agent on and off: wardex95 as a program on
// Windows 9x, wardexnt as a service on Windows NT.
#pragma once

#include <string>

#include "common/stacklayout/stacklayout.h"
#include "platform/win_types.h"

namespace linkinstall {

class SetupLog;

constexpr const char* kAgentKey = stacklayout::kAgentKey;
constexpr const char* kAgentServiceName = stacklayout::kAgentServiceName;
constexpr const char* kAgentDisplayName = stacklayout::kAgentServiceDisplayName;
constexpr const char* kAgentServiceProgram = "wardexnt.exe";

// How DeleteAgentService waits for a service in STOP_PENDING.
struct StopWait {
  DWORD poll_ms = 1000;
  DWORD limit_ms = 60000;
};

// TRUE and the id when "MainThreadID" holds a hexadecimal number.
BOOL ReadAgent95ThreadId(DWORD& id);
// Posts WM_QUIT to a running wardex95 and signals its quit event.
void QuitAgent95();
// Always TRUE; anything but 1 asks wardex95 to end.
BOOL ControlAgent95(int on);

// Creates (on = 1) or stops and deletes the agent's service as the agent key
// names it. Only the installer's own service is touched: the key, which any
// user may write, must name "Wardex", "Quarn Printer Wardex" and
// targetDir + "\wardexnt.exe"; anything else is logged and FALSE.
BOOL ControlAgentService(int on, const std::string& targetDir, SetupLog& log, StopWait wait = {});

// Auto-start, own process, LocalSystem. Always TRUE.
BOOL CreateAgentService(const std::string& path, const std::string& serviceName, const std::string& displayName);
// Stops the service (waiting at most wait.limit_ms in STOP_PENDING; then
// "Service did not stop." is logged) and deletes it.
BOOL DeleteAgentService(const std::string& serviceName, SetupLog& log, StopWait wait = {});
BOOL StartAgentService(const std::string& serviceName);
// Starts the program at an absolute path; FALSE for any other path.
BOOL LaunchProgram(const std::string& path);

}  // namespace linkinstall
