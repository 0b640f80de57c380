// Commands of the service manager: list the services, start and stop one.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/toolsupport/counted_nouns.h"
#include "common/toolsupport/messages.h"
#include "platform/last_error.h"
#include "platform/services/services.h"
#include "tools/machine/command.h"

namespace {

const char* state_name(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return "UNKNOWN";
  }
}

int fail_with(const char* what) {
  DWORD error = GetLastError();
  return machine_tool::Fail("%s: %s", what, toolsupport::ErrorWords(error).c_str());
}

// Why a service that was started is not running, from its status: the exit
// code it stopped with, in words; empty when it gave none.
std::string why_not_running(const SERVICE_STATUS& status) {
  if (status.dwCurrentState != SERVICE_STOPPED || status.dwWin32ExitCode == ERROR_SUCCESS) return {};
  if (status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR)
    return ": it stopped with its own exit code " + std::to_string(status.dwServiceSpecificExitCode) + " (error " +
           std::to_string(ERROR_SERVICE_SPECIFIC_ERROR) + ")";
  return ": it stopped with an error: " + toolsupport::ErrorWords(status.dwWin32ExitCode);
}

// Opens the named service with the access; prints the failure and gives NULL otherwise.
SC_HANDLE open_service(const std::string& name, DWORD access, SC_HANDLE& manager) {
  manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return fail_with("cannot reach the service manager"), nullptr;
  SC_HANDLE service = OpenServiceA(manager, name.c_str(), access);
  if (!service) fail_with(("cannot open the service '" + name + "'").c_str());
  return service;
}

}  // namespace

MACHINE_COMMAND("services", machine_tool::kNeedsMachine, "list the services with their state, exit code and display name") {
  if (!args.empty()) return machine_tool::Fail("usage: machine services");
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
  if (!manager) return fail_with("cannot reach the service manager");
  std::vector<BYTE> buffer(4096);
  DWORD resume = 0, needed = 0, count = 0;
  int listed = 0;
  for (;;) {
    BOOL whole = EnumServicesStatusA(manager, SERVICE_WIN32 | SERVICE_DRIVER, SERVICE_STATE_ALL,
                                     reinterpret_cast<LPENUM_SERVICE_STATUSA>(buffer.data()),
                                     static_cast<DWORD>(buffer.size()), &needed, &count, &resume);
    if (!whole && GetLastError() != ERROR_MORE_DATA) {
      CloseServiceHandle(manager);
      return fail_with("cannot list the services");
    }
    auto* records = reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      std::printf("%-20s %-13s %5lu  %s\n", toolsupport::PrintableText(records[i].lpServiceName).c_str(),
                  state_name(records[i].ServiceStatus.dwCurrentState),
                  static_cast<unsigned long>(records[i].ServiceStatus.dwWin32ExitCode),
                  toolsupport::PrintableText(records[i].lpDisplayName).c_str());
      ++listed;
    }
    if (whole) break;
    if (count == 0) buffer.resize(buffer.size() + needed);
  }
  CloseServiceHandle(manager);
  std::printf("%s\n", toolsupport::Counted(listed, "service").c_str());
  return 0;
}

MACHINE_COMMAND("service-start", machine_tool::kNeedsMachine, "start a service and wait until it runs (at most 30 s): NAME") {
  if (args.size() != 1) return machine_tool::Fail("usage: machine service-start NAME");
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = open_service(args[0], SERVICE_START | SERVICE_QUERY_STATUS, manager);
  int result = 0;
  if (!service) {
    result = 1;
  } else if (!StartServiceA(service, 0, nullptr)) {
    result = fail_with(("cannot start the service '" + args[0] + "'").c_str());
  } else {
    // The start is done when the service leaves START_PENDING (at most 30 s).
    SERVICE_STATUS status{};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_START_PENDING &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::printf("%s %s\n", args[0].c_str(), state_name(status.dwCurrentState));
    if (status.dwCurrentState != SERVICE_RUNNING)
      result = machine_tool::Fail("the service '%s' is not running%s; `machine events` shows what it logged",
                                  args[0].c_str(), why_not_running(status).c_str());
  }
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return result;
}

MACHINE_COMMAND("service-stop", machine_tool::kNeedsMachine, "stop a service and wait until it has stopped (at most 30 s): NAME") {
  if (args.size() != 1) return machine_tool::Fail("usage: machine service-stop NAME");
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = open_service(args[0], SERVICE_STOP | SERVICE_QUERY_STATUS, manager);
  int result = 0;
  SERVICE_STATUS status{};
  if (!service) {
    result = 1;
  } else if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    result = fail_with(("cannot stop the service '" + args[0] + "'").c_str());
  } else {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::printf("%s %s\n", args[0].c_str(), state_name(status.dwCurrentState));
    if (status.dwCurrentState != SERVICE_STOPPED) result = machine_tool::Fail("the service '%s' did not stop", args[0].c_str());
  }
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return result;
}
