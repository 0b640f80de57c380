/*
 * Runs the agent as a Windows service and installs or removes that service. RunAgentService fills
 * the shared state, then hands the thread to the control dispatcher, which has ServiceEntry
 * called; that brings the router up, runs the agent until the stop event and asks the router to
 * exit. The control handler only reports and sets the event, so the service's own thread does the
 * ending. An error saved by LogServiceError travels in g_service to the final stopped report as
 * the exit code.
 */
#include "startup/agent_service.h"

#include <cstdio>
#include <string>

#include "common/handles/service_handle.h"
#include "common/handles/service_stop.h"
#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/event_log.h"
#include "platform/last_error.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/services/services.h"
#include "platform/sync.h"
#include "startup/router_handshake.h"
#include "startup/run_agent.h"

namespace wardex {
namespace {

constexpr DWORD kServiceSpecificWaitHint = 3000;
constexpr DWORD kDependencyFailed = 1068;  // ERROR_SERVICE_DEPENDENCY_FAIL

// The service's state: one set per process, shared by the service's thread
// and the dispatcher's thread that runs the control handler.
struct ServiceState {
  const tracekit::TraceBinding* trace = nullptr;
  SERVICE_STATUS_HANDLE status_handle = nullptr;
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  DWORD check_point = 1;
  // Stays 0 unless LogServiceError runs, so a run without errors reports exit code 0 at its end.
  DWORD saved_error = 0;
  HANDLE stop_event = nullptr;
};
ServiceState g_service;

void LogServiceError(const char* text) {
  // Read first, since the event-log calls below may change the last error; it is kept even when
  // the log cannot be opened.
  g_service.saved_error = GetLastError();
  HANDLE log = RegisterEventSourceA(nullptr, kServiceName);
  if (!log) return;
  char first[256];
  std::snprintf(first, sizeof first, "%s error: %d", kServiceName, static_cast<int>(g_service.saved_error));
  LPCSTR strings[] = {first, text};
  ReportEventA(log, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 2, 0, strings, nullptr);
  DeregisterEventSource(log);
}

BOOL ReportServiceStatus(DWORD state, DWORD exit_code, DWORD wait_hint) {
  // No stop is accepted while the start is pending; the other states accept it.
  g_service.status.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP;
  g_service.status.dwCurrentState = state;
  g_service.status.dwWin32ExitCode = exit_code;
  g_service.status.dwWaitHint = wait_hint;
  // Pending states take the next number and settled ones 0: start pending 1, running 0, stop
  // pending 2, stopped 0.
  g_service.status.dwCheckPoint =
      state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : g_service.check_point++;
  BOOL reported = SetServiceStatus(g_service.status_handle, &g_service.status);
  if (!reported) LogServiceError("SetServiceStatus");
  return reported;
}

void WINAPI ServiceControlHandler(DWORD control) {
  if (control == SERVICE_CONTROL_STOP) {
    // Reported before the event is set, so that the service's thread cannot report stopped first
    // and have this overwrite it.
    ReportServiceStatus(SERVICE_STOP_PENDING, 0, 0);
    SetEvent(g_service.stop_event);
    return;
  }
  ReportServiceStatus(g_service.status.dwCurrentState, 0, 0);
}

void WINAPI ServiceEntry(DWORD, LPSTR*) {
  g_service.status_handle = RegisterServiceCtrlHandlerA(kServiceName, ServiceControlHandler);
  if (!g_service.status_handle) return;
  g_service.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_service.status.dwServiceSpecificExitCode = 0;
  if (ReportServiceStatus(SERVICE_START_PENDING, 0, kServiceSpecificWaitHint)) {
    if (StartRouter(*g_service.trace) == 1) {
      if (ReportServiceStatus(SERVICE_RUNNING, 0, kServiceSpecificWaitHint))
        RunAgent(*g_service.trace, AgentMain::kWaitForStop, g_service.stop_event);
      // Reached also when the running report failed: the router is up by then and must be asked to
      // exit.
      StopRouter();
    } else {
      // A router that did not come up is a failed dependency, not a clean stop.
      SetLastError(kDependencyFailed);
      // Saves the 1068 just set, which the stopped report below then carries as its exit code.
      LogServiceError("StartRouter");
    }
  }
  ReportServiceStatus(SERVICE_STOPPED, g_service.saved_error, 0);
}

// "%s (0x%x)" of the last error's text without its line end; empty when there is none or it is too long.
std::string FormatLastError() {
  const DWORD error = GetLastError();
  LPSTR text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0,
                                reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string result;
  // Of the 14 bytes, 13 hold " (0x", up to eight hex digits and ")", and one the ending null; a
  // length of 242 is the longest that passes, and 243 gives an empty result.
  if (length != 0 && length + 14 <= 256 && length >= 2) {
    char formatted[256];
    std::snprintf(formatted, sizeof formatted, "%s (0x%x)", std::string(text, length - 2).c_str(),
                  static_cast<unsigned>(error));
    result = formatted;
  }
  // FormatMessageA allocated the text, so it is freed here even when it was too long to use.
  if (text) LocalFree(text);
  return result;
}

using handles::ServiceHandle;

}  // namespace

void RunAgentService(const tracekit::TraceBinding& trace) {
  g_service.trace = &trace;
  // Made before the dispatcher starts, since the handler sets it; auto-reset and unsignalled at
  // first.
  g_service.stop_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  char name[] = "Wardex";
  SERVICE_TABLE_ENTRYA table[] = {{name, ServiceEntry}, {nullptr, nullptr}};
  // Returns only when the service has stopped or the dispatcher could not connect, so the event
  // can be closed afterwards.
  if (!StartServiceCtrlDispatcherA(table)) {
    const DWORD error = GetLastError();
    LogServiceError("StartServiceCtrlDispatcher failed.");
    // The event is for the service's administrator; a person who started the
    // program from a shell is told here what happened and where it was logged.
    SetLastError(error);
    const std::string words = FormatLastError();
    std::fprintf(stderr,
                 "wardexnt: not started by the service manager, so it cannot run as the service \"Wardex\":"
                 " StartServiceCtrlDispatcher failed (%s, error %u); logged as an event of the source \"Wardex\""
                 " (machine events Wardex). Install it with -install, then start the service (machine"
                 " service-start Wardex)\n",
                 words.empty() ? "no text" : words.c_str(), static_cast<unsigned>(error));
  }
  CloseHandle(g_service.stop_event);
  g_service.stop_event = nullptr;
}

int InstallAgentService() {
  char path[512];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A length equal to the buffer means a cut path, which must not be registered.
  if (length == 0 || length >= sizeof path) {
    std::fprintf(stderr, "Unable to install %s - %s\n", kServiceDisplayName, FormatLastError().c_str());
    return 1;
  }
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    std::fprintf(stderr, "OpenSCManager failed - %s\n", FormatLastError().c_str());
    return 1;
  }
  // Started on demand, and without an account name it runs as LocalSystem.
  ServiceHandle service(CreateServiceA(manager, kServiceName, kServiceDisplayName, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path,
                                       nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) {
    std::fprintf(stderr, "CreateService failed - %s\n", FormatLastError().c_str());
    return 1;
  }
  std::printf("%s installed.\n", kServiceDisplayName);
  return 0;
}

int RemoveAgentService() {
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    std::fprintf(stderr, "OpenSCManager failed - %s\n", FormatLastError().c_str());
    return 1;
  }
  ServiceHandle service(OpenServiceA(manager, kServiceName, SERVICE_ALL_ACCESS));
  if (!service) {
    std::fprintf(stderr, "OpenService failed - %s\n", FormatLastError().c_str());
    return 1;
  }
  bool stopped = true;
  // The wait ends after a minute, as the installer's own wait does.
  const auto stop = handles::StopServiceWithin(service, 1000, kRemoveStopWaitMs, [](int waits) {
    if (waits == 0) {
      std::printf("Stopping %s.", kServiceDisplayName);
    } else {
      std::printf(".");
    }
    std::fflush(stdout);
  });
  if (stop.asked) {
    if (stop.state == SERVICE_STOPPED) {
      std::printf("\n%s stopped.\n", kServiceDisplayName);
    } else {
      std::printf("\n");
      std::fflush(stdout);
      std::fprintf(stderr, "%s failed to stop.\n", kServiceDisplayName);
      stopped = false;
    }
  }
  // Tried even when the stop failed: the manager then marks the service and deletes it once it has
  // stopped and its handles are closed. The exit status is still 1.
  if (!DeleteService(service)) {
    std::fprintf(stderr, "DeleteService failed - %s\n", FormatLastError().c_str());
    return 1;
  }
  std::printf("%s removed.\n", kServiceDisplayName);
  return stopped ? 0 : 1;
}

}  // namespace wardex
