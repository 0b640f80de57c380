// progserver: the job-progress service of a print server. "/IS" creates the
// service AGPPE_XE_PVJ_64 with this program's path and starts it; "/R" stops
// and deletes it; started by the service manager it serves IvgPmRpc on
// "\pipe\AGPPE_XE_PVJ_64" and on ncalrpc until it is stopped.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "common/ivgpmrpc/ivgpmrpc.h"
#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/processes.h"
#include "platform/services/services.h"
#include "platform/sync.h"
#include "progress_service.h"

namespace {

// The name under which Install, Remove and the handler registration all meet; it also has to match
// the one in the dispatcher table, which main fills from here.
constexpr const char* kServiceName = "AGPPE_XE_PVJ_64";
constexpr const char* kDisplayName = "Job Progress Service";

// ServiceMain sets both and Handler reads them on another thread. They live at namespace scope
// because the handler's signature carries no context.
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
HANDLE g_stop = nullptr;

constexpr const char* kUsage =
    "progserver [/IS | /R]\n"
    "  /IS creates the job-progress service AGPPE_XE_PVJ_64 and starts it; /R stops and deletes it;\n"
    "  without an argument it is the service, started by the service manager";

int Failed(const char* what, DWORD error) {
  return toolsupport::Fail("progserver", std::string(what) + ": " + toolsupport::ErrorWords(error));
}

// Each call sends a whole status, so the accepted controls are stated anew every time: 0 while
// stopping or stopped keeps further stop requests out. A nonzero exit code tells the service
// manager why the service ended.
void Report(DWORD state, DWORD accepted, DWORD exit_code = 0) {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, accepted, exit_code, 0, 0, 0};
  SetServiceStatus(g_status_handle, &status);
}

// Only reports and signals, so the dispatcher gets its thread back at once; the RPC shutdown is
// done by ServiceMain, which wakes on g_stop.
void WINAPI Handler(DWORD control) {
  if (control != SERVICE_CONTROL_STOP) return;
  Report(SERVICE_STOP_PENDING, 0);
  SetEvent(g_stop);
}

void WINAPI ServiceMain(DWORD, LPSTR*) {
  g_status_handle = RegisterServiceCtrlHandlerA(kServiceName, Handler);
  if (!g_status_handle) return;
  // Manual reset, not signalled: a stop that arrives before ServiceMain reaches its wait stays
  // set, and the wait then returns at once.
  g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::string pipe = std::string("\\pipe\\") + kIvgPmRpcPipeName;
  RpcManager manager{progserver::DispatchProgressCall, progserver::RundownProgressContext};
  // Each later step runs only while status is still RPC_S_OK, so the first failure is the one that
  // reaches the log and the exit code. Both endpoints exist before the interface is registered and
  // listening begins.
  RPC_STATUS status = RpcServerUseProtseqEpA(reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncacn_np")), 20,
                                             reinterpret_cast<RPC_CSTR>(pipe.data()), nullptr);
  if (status == RPC_S_OK)
    status = RpcServerUseProtseqEpA(reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncalrpc")), 20,
                                    reinterpret_cast<RPC_CSTR>(const_cast<char*>(kIvgPmRpcPipeName)), nullptr);
  if (status == RPC_S_OK) status = RpcServerRegisterIf(&IvgPmRpc_v1_0_spec, nullptr, &manager);
  // TRUE makes the call return at once instead of blocking, which leaves this thread free to
  // report the running state and wait for the stop.
  if (status == RPC_S_OK) status = RpcServerListen(1, 20, TRUE);
  if (status != RPC_S_OK) {
    progserver::LogLine("cannot serve: RPC status %ld", status);
    Report(SERVICE_STOPPED, 0, static_cast<DWORD>(status));
    return;
  }
  progserver::LogLine("serving %s in process %u", pipe.c_str(), GetCurrentProcessId());
  // Reported only after listening has succeeded, because Install takes this state as proof that
  // the service came up.
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
  WaitForSingleObject(g_stop, INFINITE);
  // The first call only asks for the end of listening; the second blocks until calls in progress
  // are done. SERVICE_STOPPED must come after both, since the process may end once it is reported.
  RpcMgmtStopServerListening(nullptr);
  RpcMgmtWaitServerListen();
  progserver::LogLine("stopped");
  Report(SERVICE_STOPPED, 0);
}

// Closes its handle at every return of Install and Remove; the null handle of a failed open is
// skipped. The service is declared after the manager and so is closed before it.
struct ScHandle {
  SC_HANDLE handle = nullptr;
  ~ScHandle() {
    if (handle) CloseServiceHandle(handle);
  }
};

// Looks before it sleeps, so a state already reached returns at once. 1000 rounds of 10 ms give up
// after about ten seconds; a failed query ends the wait early, also with false.
bool WaitForState(SC_HANDLE service, DWORD state) {
  SERVICE_STATUS status{};
  for (int i = 0; i < 1000; ++i) {
    if (!QueryServiceStatus(service, &status)) return false;
    if (status.dwCurrentState == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Can be repeated: an existing service is opened instead of created, and one already running
// counts as started, so a second run also ends with 0.
int Install() {
  ScHandle manager{OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
  if (!manager.handle) return Failed("cannot open the service manager", GetLastError());
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path that does not fit is cut and the buffer size returned, so a length of 260 is refused
  // like 0; otherwise a cut path would be registered.
  if (length == 0 || length >= sizeof path) return Failed("cannot find this program's path", GetLastError());
  ScHandle service{CreateServiceA(manager.handle, kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, path, nullptr,
                                  nullptr, nullptr, nullptr, nullptr)};
  if (!service.handle && GetLastError() == ERROR_SERVICE_EXISTS)
    service.handle = OpenServiceA(manager.handle, kServiceName, SERVICE_ALL_ACCESS);
  if (!service.handle) return Failed("cannot create the service", GetLastError());
  if (!StartServiceA(service.handle, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
    return Failed("cannot start the service", GetLastError());
  // StartServiceA returns before the service has its endpoints open, so success is declared only
  // when the service itself reports running.
  if (!WaitForState(service.handle, SERVICE_RUNNING)) return Failed("the service did not come up", GetLastError());
  std::printf("service %s running\n", kServiceName);
  return 0;
}

// Stops the service and waits for it before deleting, because DeleteService only marks a running
// service, which then lingers until it stops.
int Remove() {
  ScHandle manager{OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
  if (!manager.handle) return Failed("cannot open the service manager", GetLastError());
  ScHandle service{OpenServiceA(manager.handle, kServiceName, SERVICE_ALL_ACCESS)};
  if (!service.handle) return Failed("cannot open the service", GetLastError());
  SERVICE_STATUS status{};
  if (QueryServiceStatus(service.handle, &status) && status.dwCurrentState != SERVICE_STOPPED) {
    // The service may end by itself between the query and this call; ERROR_SERVICE_NOT_ACTIVE
    // therefore counts as stopped.
    if (!ControlService(service.handle, SERVICE_CONTROL_STOP, &status) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
      return Failed("cannot stop the service", GetLastError());
    if (!WaitForState(service.handle, SERVICE_STOPPED)) return Failed("the service did not stop", GetLastError());
  }
  if (!DeleteService(service.handle)) return Failed("cannot delete the service", GetLastError());
  std::printf("service %s removed\n", kServiceName);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
  return toolsupport::RunTool("progserver", [&] {
    if (!toolsupport::MachineRootServes("progserver", toolsupport::kNeedsMachine)) return 1;
    if (argc == 2 && strcasecmp(argv[1], "/IS") == 0) return Install();
    if (argc == 2 && strcasecmp(argv[1], "/R") == 0) return Remove();
    if (argc == 2) return toolsupport::UsageError("progserver", "unknown switch '" + std::string(argv[1]) + "'", kUsage);
    if (argc != 1) return toolsupport::UsageError("progserver", "it takes one switch at most", kUsage);
    // The null entry ends the table. The dispatcher call holds this thread until the service has
    // stopped, while ServiceMain runs on its own; in a process the service manager did not start,
    // it fails at once.
    SERVICE_TABLE_ENTRYA table[] = {{const_cast<LPSTR>(kServiceName), ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherA(table)) return Failed("not started by the service manager", GetLastError());
    return 0;
  });
}
