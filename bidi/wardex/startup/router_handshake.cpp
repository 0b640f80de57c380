/*
 * Finds, checks and launches the request router, and signals it to exit. StartRouter and
 * StopRouter hold the router mutex for their whole length, so of two clients starting together the
 * second finds the up event already set by the first one's router. StartRouter first waits out a
 * pending exit, then tests the up event, and only then lets LaunchRouter start the program
 * RouterProgram accepted. Named events are the link to the router's process.
 */
#include "startup/router_handshake.h"

#include "common/opensecurity/opensecurity.h"
#include "common/registry/registry.h"
#include "common/routerqueue/mutex_hold.h"
#include "common/stacklayout/stacklayout.h"
#include "core/agent_trace.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/modules.h"
#include "platform/processes.h"
#include "platform/security/file_security.h"
#include "platform/sync.h"
#include "platform/system_info.h"

namespace wardex {
namespace {

// Closes its handle at scope end; null is allowed and skipped, which fits calls that return null
// on failure.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  operator HANDLE() const { return handle_; }

 private:
  HANDLE handle_;
};

// Holds "KLRRDLLMUTEX" for a scope.
class RouterMutexHold {
 public:
  RouterMutexHold() : mutex_(CreateMutexA(nullptr, FALSE, kRouterMutexName)), hold_(mutex_) {}

 private:
  OwnedHandle mutex_;  // made first, closed after the hold ends
  MutexHold hold_;
};

// Cuts at the last backslash without keeping it: "C:\A\B.EXE" gives "C:\A", and a bare name gives
// an empty string.
std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool ChecksFileSecurity() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  // Windows 95 and 98 keep no file security, and 3.51's default folder has no DACL at all.
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 4;
}

}  // namespace

std::string RouterProgram(std::string& refusal) {
  std::string program;
  Registry key(HKEY_LOCAL_MACHINE, stacklayout::kRouterKey);
  if (key.IsOpen()) {
    // An open key without the value leaves the path empty; the agent's own folder is tried only
    // when the key cannot be opened.
    program = key.ReadString(stacklayout::kExePathValue, "");
  } else {
    char own[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, own, sizeof own);
    if (length > 0 && length < sizeof own) program = FolderOf(own) + "\\KLRR.EXE";
  }
  const DWORD attributes = program.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(program.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    refusal = "Router program not found: \"" + program + "\"";
    return {};
  }
  // The folder counts too: whoever can write there may replace a file that is itself protected.
  if (ChecksFileSecurity() && (platform::security::WritableByNonAdministrators(program) ||
                               platform::security::WritableByNonAdministrators(FolderOf(program)))) {
    refusal = "Router program may be changed by non-administrators: \"" + program + "\"";
    return {};
  }
  return program;
}

BOOL LaunchRouter(const tracekit::TraceBinding& trace) {
  std::string refusal;
  const std::string program = RouterProgram(refusal);
  if (program.empty()) {
    KLTRACE(trace, kAgentTraceLevel, kStartupTraceSource, "Wardex??.exe, %s. The router is not started.",
            refusal.c_str());
    return FALSE;
  }
  // The value names the program only: it is started without arguments of the value's.
  std::string command_line = platform::QuoteCommandLineArgument(program);
  STARTUPINFOA startup{};
  startup.cb = 68;
  PROCESS_INFORMATION info{};
  // The path is passed as the application name as well, so the program is not searched for by
  // splitting the command line at spaces.
  BOOL started = CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                                CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info);
  if (started) {
    // Closing these handles does not end the router; its readiness is learnt from the up event.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  return started;
}

int StartRouter(const tracekit::TraceBinding& trace) {
  RouterMutexHold hold;
  OpenSecurityAttributes open;
  // Manual-reset, so it stays signalled after a wait and later clients see it too.
  OwnedHandle up(CreateEventA(open.Get(), TRUE, FALSE, kRouterUpEventName));
  OwnedHandle exit_request(CreateEventA(open.Get(), TRUE, FALSE, kRouterExitRequestName));
  // A router that is still ending is waited for.
  while (exit_request && WaitForSingleObject(exit_request, 0) == WAIT_OBJECT_0) Sleep(100);
  if (up && WaitForSingleObject(up, 1) == WAIT_OBJECT_0) return 1;
  // A failed launch returns 0 at once; a started router has 60 seconds to signal.
  if (LaunchRouter(trace) && up && WaitForSingleObject(up, kRouterStartTimeoutMs) == WAIT_OBJECT_0) return 1;
  return 0;
}

void StopRouter() {
  RouterMutexHold hold;
  OpenSecurityAttributes open;
  // CreateEventA opens the event when one of that name exists, so the signal reaches its other
  // holders.
  OwnedHandle exit_request(CreateEventA(open.Get(), TRUE, FALSE, kRouterExitRequestName));
  OwnedHandle exit_event(CreateEventA(open.Get(), TRUE, FALSE, kRouterExitEventName));
  if (exit_request) SetEvent(exit_request);
  if (exit_event) SetEvent(exit_event);
}

}  // namespace wardex
