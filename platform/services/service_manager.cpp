// The manager's side: service keys, starting, stopping and the state table.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/access_tokens.h"
#include "platform/handle_table.h"
#include "platform/internal/local_socket.h"
#include "platform/last_error.h"
#include "platform/processes.h"
#include "platform/threads.h"
#include "platform/registry.h"
#include "platform/services/internal/service_common.h"
#include "platform/services/internal/service_table.h"
#include "platform/services/internal/start_signal.h"
#include "platform/services/services.h"

// Implements the manager's calls on three stores: registry keys hold a service's configuration,
// the locked state table holds what is running, and handles hold a service name with the access
// asked for. StartServiceA reserves the table record, creates the process with the service's name
// in its environment, and waits until the dispatcher there claims the record. ControlService then
// talks to that dispatcher over its socket. Table reads made through CurrentStatus also settle
// records of dead processes and finish deletions that were waiting for a stop.
extern char** environ;

namespace platform::services {
namespace {

// Carries the access asked for at opening; ManagerHandleAllows and CreateServiceA test it later.
class ManagerObject final : public KernelObject {
 public:
  const char* kind_name() const override { return "service manager"; }
  DWORD access = 0;
};

// Refers to the service by name only, so later calls look up its key and record afresh and may
// find them gone.
class ServiceObject final : public KernelObject {
 public:
  const char* kind_name() const override { return "service"; }
  std::string name;
  DWORD access = 0;
};

// A registry key closed when it goes out of scope.
struct Key {
  HKEY handle = nullptr;
  ~Key() {
    if (handle) RegCloseKey(handle);
  }
};

// True only for a REG_DWORD of the full size. Callers that can do without the value set a default
// first and ignore the result.
bool ReadDword(HKEY key, const char* name, DWORD& value) {
  DWORD type = 0, size = sizeof value;
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof value;
}

bool ReadString(HKEY key, const char* name, std::string& value) {
  DWORD type = 0, size = 0;
  // The first call asks only for the size, the second fetches the text. value is changed only on
  // success.
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  std::string text(size, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) != ERROR_SUCCESS)
    return false;
  // Cuts at the first zero, because the stored size may or may not include one: "C:\a.exe" stored
  // with its zero has 9 bytes and becomes 8 characters. The bound keeps the search inside the data
  // when there is none.
  text.resize(strnlen(text.c_str(), size));
  value = std::move(text);
  return true;
}

// The service's key when it holds a service (a Type value).
bool OpenServiceKey(std::string_view name, Key& key) {
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ServiceKeyPath(name).c_str(), 0, KEY_READ, &key.handle) != ERROR_SUCCESS)
    return false;
  DWORD type = 0;
  // The handle stays in key whatever the result, and the caller's Key closes it.
  return ReadDword(key.handle, "Type", type);
}

// The name becomes one component of a registry path, where a backslash would lead to a deeper key,
// and part of a table whose file holds one line per record, which a line break would split.
bool ValidServiceName(LPCSTR name) {
  if (!name || !*name) return false;
  std::size_t length = std::strlen(name);
  if (length > 256) return false;
  return std::strpbrk(name, "\\/\t\r\n") == nullptr;
}

// Settles a dead service's record and, when it was marked, removes it for good.
void SettleAndCollect(ServiceTable& table, bool& changed) {
  for (auto it = table.begin(); it != table.end();) {
    changed |= SettleDeadProcess(*it);
    // Marked services are removed only once stopped. The key goes first, while the iterator still
    // refers to the record holding its name; erase then gives the next one.
    if (it->delete_pending && it->status.dwCurrentState == SERVICE_STOPPED) {
      DeleteServiceKey(it->name);
      it = table.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
}

// Reading also cleans up: dead processes are settled and marked services that stopped are removed,
// and the table is written only if that changed something. ready, marked and pid are left alone
// when there is no record, so callers must initialise them; running is always set, and is false
// without a record.
SERVICE_STATUS CurrentStatus(std::string_view name, bool* running = nullptr, bool* ready = nullptr,
                             bool* marked = nullptr, std::int64_t* pid = nullptr) {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  UpdateServiceTable([&](ServiceTable& table) {
    bool changed = false;
    SettleAndCollect(table, changed);
    if (auto* record = FindRecord(table, name)) {
      status = record->status;
      if (ready) *ready = record->dispatcher_ready;
      if (marked) *marked = record->delete_pending;
      if (pid) *pid = record->pid;
    }
    return changed;
  });
  if (running) *running = status.dwCurrentState != SERVICE_STOPPED;
  return status;
}

// Accepts "C:\svc.exe", "C:/svc.exe" and "/opt/svc"; refuses "svc.exe" and "C:svc.exe", which
// depend on a current directory.
bool IsAbsoluteImagePath(const std::string& path) {
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/'))
    return true;
  return !path.empty() && path[0] == '/';
}

// This process's environment with the service's name and arguments for the dispatcher.
std::vector<char> ServiceEnvironment(const std::string& name, DWORD argc, LPCSTR* argv) {
  std::string name_prefix = std::string(kServiceNameVariable) + "=";
  std::string args_prefix = std::string(kServiceArgumentsVariable) + "=";
  std::vector<char> block;
  // Copies the entry with its final zero, the separator within an environment block.
  auto add = [&](const std::string& entry) { block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1); };
  for (char** p = environ; *p; ++p) {
    std::string_view entry(*p);
    // Inherited values of the three variables are dropped, since each is added again below and
    // must not appear twice.
    if (entry.starts_with(name_prefix) || entry.starts_with(args_prefix) ||
        entry.starts_with(std::string(kAccountVariable) + "="))
      continue;
    add(std::string(entry));
  }
  add(name_prefix + name);
  // The service's program runs as LocalSystem.
  add(std::string(kAccountVariable) + "=system");
  std::string args;
  for (DWORD i = 0; i < argc; ++i) {
    if (!argv || !argv[i]) continue;
    if (!args.empty()) args += ' ';
    // Each argument is quoted by itself, so that the dispatcher's SplitCommandLine finds the same
    // borders: "a" and "b c" come back as two words. Null entries are left out.
    args += QuoteCommandLineArgument(argv[i]);
  }
  add(args_prefix + args);
  // A second zero after the last entry ends the whole block.
  block.push_back('\0');
  return block;
}

std::shared_ptr<ServiceObject> ServiceOf(SC_HANDLE handle) { return FindHandleAs<ServiceObject>(handle); }

}  // namespace

// All bits of access must have been granted, not just one of them. A handle of another kind counts
// as invalid rather than denied.
bool ManagerHandleAllows(HANDLE handle, DWORD access, DWORD& error) {
  auto manager = FindHandleAs<ManagerObject>(handle);
  error = !manager ? ERROR_INVALID_HANDLE : (manager->access & access) != access ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
  return error == ERROR_SUCCESS;
}

}  // namespace platform::services

using namespace platform;
using namespace platform::services;

// Only the local machine and its active database can be opened: a null or empty machine name, and
// a null database name or exactly "ServicesActive". The access asked for is kept in the handle for
// the calls that test it.
SC_HANDLE OpenSCManagerA(LPCSTR machine_name, LPCSTR database_name, DWORD desired_access) {
  if (!MachineHasServices()) return Fail(ERROR_CALL_NOT_IMPLEMENTED), nullptr;
  if (machine_name && *machine_name) return Fail(ERROR_INVALID_NAME), nullptr;
  if (database_name && std::strcmp(database_name, "ServicesActive") != 0) return Fail(ERROR_INVALID_NAME), nullptr;
  // Creating, starting and changing services is for administrators.
  if ((desired_access & ~(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE)) && !ProcessToken().IsAdministrator())
    return Fail(ERROR_ACCESS_DENIED), nullptr;
  auto manager = std::make_shared<ManagerObject>();
  manager->access = desired_access;
  return RegisterHandle(manager);
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR service_name, DWORD desired_access) {
  if (!FindHandleAs<ManagerObject>(manager)) return Fail(ERROR_INVALID_HANDLE), nullptr;
  if (!ValidServiceName(service_name)) return Fail(ERROR_INVALID_NAME), nullptr;
  Key key;
  // The key is opened only to prove that the service exists, and is closed on return.
  if (!OpenServiceKey(service_name, key)) return Fail(ERROR_SERVICE_DOES_NOT_EXIST), nullptr;
  auto service = std::make_shared<ServiceObject>();
  service->name = service_name;
  service->access = desired_access;
  return RegisterHandle(service);
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR service_name, LPCSTR display_name, DWORD desired_access,
                         DWORD service_type, DWORD start_type, DWORD error_control, LPCSTR binary_path_name, LPCSTR,
                         LPDWORD tag_id, LPCSTR, LPCSTR service_start_name, LPCSTR) {
  auto owner = FindHandleAs<ManagerObject>(manager);
  if (!owner) return Fail(ERROR_INVALID_HANDLE), nullptr;
  if (!(owner->access & SC_MANAGER_CREATE_SERVICE)) return Fail(ERROR_ACCESS_DENIED), nullptr;
  if (!ValidServiceName(service_name)) return Fail(ERROR_INVALID_NAME), nullptr;
  if (!binary_path_name || !*binary_path_name || start_type > SERVICE_DISABLED || error_control > SERVICE_ERROR_CRITICAL)
    return Fail(ERROR_INVALID_PARAMETER), nullptr;
  // Asked before looking for an existing key, because a service marked for deletion keeps its key
  // until it stops and would otherwise be reported as existing. The call also removes a marked
  // service that has stopped meanwhile, which frees its name.
  bool marked = false;
  CurrentStatus(service_name, nullptr, nullptr, &marked);
  if (marked) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE), nullptr;
  {
    Key existing;
    if (OpenServiceKey(service_name, existing)) return Fail(ERROR_SERVICE_EXISTS), nullptr;
  }
  Key key;
  // An existing key without a Type value gets this far too; creating it then simply opens it, and
  // its values are written over.
  if (LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, ServiceKeyPath(service_name).c_str(), 0, nullptr, 0,
                                       KEY_ALL_ACCESS, nullptr, &key.handle, nullptr);
      status != ERROR_SUCCESS)
    return Fail(static_cast<DWORD>(status)), nullptr;
  auto set_dword = [&](const char* name, DWORD value) {
    return RegSetValueExA(key.handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  };
  // The size includes the final zero, as string values are stored with it.
  auto set_string = [&](const char* name, DWORD type, const std::string& value) {
    return RegSetValueExA(key.handle, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
  };
  // Type goes last: a key without it is no service, so a half-written one never counts.
  LSTATUS status = set_dword("Start", start_type);
  // Each write happens only if the ones before it succeeded, so status keeps the first error, and
  // Type is never written after a failure.
  if (status == ERROR_SUCCESS) status = set_dword("ErrorControl", error_control);
  if (status == ERROR_SUCCESS) status = set_string("ImagePath", REG_EXPAND_SZ, binary_path_name);
  if (status == ERROR_SUCCESS) status = set_string("DisplayName", REG_SZ, display_name ? display_name : service_name);
  if (status == ERROR_SUCCESS && (service_type & (SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS)))
    status = set_string("ObjectName", REG_SZ, service_start_name ? service_start_name : "LocalSystem");
  if (status == ERROR_SUCCESS) status = set_dword("Type", service_type);
  if (status != ERROR_SUCCESS) {
    // Takes back the partly written key, so that a failed creation leaves no remains.
    DeleteServiceKey(service_name);
    return Fail(static_cast<DWORD>(status)), nullptr;
  }
  if (tag_id) *tag_id = 0;
  auto service = std::make_shared<ServiceObject>();
  service->name = service_name;
  service->access = desired_access;
  return RegisterHandle(service);
}

BOOL DeleteService(SC_HANDLE handle) {
  auto service = ServiceOf(handle);
  if (!service) return Fail(ERROR_INVALID_HANDLE);
  if (!(service->access & SERVICE_DELETE_ACCESS)) return Fail(ERROR_ACCESS_DENIED);
  DWORD error = ERROR_SUCCESS;
  // The callback's result only says whether to write the table, so the outcome leaves it through
  // error and delete_now.
  bool delete_now = false;
  UpdateServiceTable([&](ServiceTable& table) {
    bool changed = false;
    SettleAndCollect(table, changed);
    auto* record = FindRecord(table, service->name);
    // Settling has just removed the marked services that stopped, so a mark found here belongs to
    // one still active.
    if (record && record->delete_pending) {
      error = ERROR_SERVICE_MARKED_FOR_DELETE;
    } else if (record && record->status.dwCurrentState != SERVICE_STOPPED) {
      record->delete_pending = true;  // goes when it stops
      changed = true;
    } else {
      // A stopped service has nothing to wait for: its record goes at once and its key after the
      // table update.
      if (record) {
        table.erase(table.begin() + (record - table.data()));
        changed = true;
      }
      delete_now = true;
    }
    return changed;
  });
  if (error) return Fail(error);
  if (delete_now && !DeleteServiceKey(service->name)) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  return TRUE;
}

// Succeeds once the service's dispatcher has claimed the record, not when the service reports
// RUNNING. The record goes from STOPPED to START_PENDING with pid 0, then gets the pid, then
// dispatcher_ready.
BOOL StartServiceA(SC_HANDLE handle, DWORD argc, LPCSTR* argv) {
  auto service = ServiceOf(handle);
  if (!service) return Fail(ERROR_INVALID_HANDLE);
  if (!(service->access & SERVICE_START)) return Fail(ERROR_ACCESS_DENIED);
  Key key;
  if (!OpenServiceKey(service->name, key)) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  DWORD start = SERVICE_DEMAND_START;
  ReadDword(key.handle, "Start", start);
  if (start == SERVICE_DISABLED) return Fail(ERROR_SERVICE_DISABLED);
  std::string image;
  if (!ReadString(key.handle, "ImagePath", image) || !IsAbsoluteImagePath(image)) return Fail(ERROR_PATH_NOT_FOUND);
  DWORD error = ERROR_SUCCESS;
  // The test for a running service and the move to START_PENDING happen in one locked update, so
  // of two callers starting the same service at once only one goes on.
  UpdateServiceTable([&](ServiceTable& table) {
    bool changed = false;
    SettleAndCollect(table, changed);
    auto* record = FindRecord(table, service->name);
    if (record && record->delete_pending) {
      error = ERROR_SERVICE_MARKED_FOR_DELETE;
      return changed;
    }
    if (record && record->status.dwCurrentState != SERVICE_STOPPED) {
      error = ERROR_SERVICE_ALREADY_RUNNING;
      return changed;
    }
    if (!record) {
      // The pointer is taken after the insertion, which may move the vector's elements.
      table.push_back(ServiceRecord{service->name});
      record = &table.back();
    }
    DWORD type = SERVICE_WIN32_OWN_PROCESS;
    ReadDword(key.handle, "Type", type);
    record->pid = 0;
    record->start_ticks = 0;
    // Until the new pid is known, this process stands for the start: if it dies, the record can
    // still be settled instead of staying pending for good.
    record->starter_pid = getpid();
    record->starter_ticks = ProcessStartTicks(record->starter_pid);
    // Cleared because it stays set after a stop; an old value would make the wait below succeed at
    // once.
    record->dispatcher_ready = false;
    record->status = SERVICE_STATUS{type, SERVICE_START_PENDING, 0, 0, 0, 0, 2000};
    return true;
  });
  if (error) return Fail(error);
  // Listening before the process exists, so that its dispatcher's signal cannot come too early.
  StartSignalListener signal(service->name);

  // The image path is the whole program name: a path with blanks is never split into program and arguments.
  auto environment = ServiceEnvironment(service->name, argc, argv);
  std::string command_line = QuoteCommandLineArgument(image);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(image.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, environment.data(), nullptr,
                      &startup, &process)) {
    // Fetched before the table update, whose own calls could replace the last error.
    DWORD start_error = GetLastError();
    UpdateServiceTable([&](ServiceTable& table) {
      if (auto* record = FindRecord(table, service->name)) {
        // Undoes the reservation, since a record left in START_PENDING would make the next start
        // fail as already running.
        record->status.dwCurrentState = SERVICE_STOPPED;
        record->status.dwWin32ExitCode = start_error;
      }
      return true;
    });
    return Fail(start_error);
  }
  CloseHandle(process.hThread);
  const auto pid = static_cast<std::int64_t>(process.dwProcessId);
  const auto ticks = ProcessStartTicks(pid);
  UpdateServiceTable([&](ServiceTable& table) {
    auto* record = FindRecord(table, service->name);
    // The dispatcher may have claimed the record first, with the same pid. A different pid belongs
    // to another start and is left alone.
    if (!record || (record->pid != 0 && record->pid != pid)) return false;
    record->pid = pid;
    // Zero means the process has already ended; a start time written by the dispatcher is then
    // kept.
    if (ticks) record->start_ticks = ticks;
    return true;
  });
  signal.WatchProcess(pid);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDispatcherWaitMilliseconds);
  bool connected = false;
  for (;;) {
    bool ready = false, running = false;
    CurrentStatus(service->name, &running, &ready);
    // Tested before the process's end, because dispatcher_ready outlasts a stop: a service that
    // ran and finished quickly still counts as started.
    if (ready) {
      connected = true;
      break;
    }
    DWORD exit_code = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &exit_code);
    if (exit_code != STILL_ACTIVE || !running) break;
    // A process that has not connected by the deadline is ended, so that it cannot claim the
    // record after this call has reported failure.
    if (std::chrono::steady_clock::now() >= deadline) {
      TerminateProcess(process.hProcess, 1);
      break;
    }
    // Returns on a signal, on the process's end or at the deadline without saying which, so the
    // loop looks at everything again.
    signal.Block(deadline);
  }
  CloseHandle(process.hProcess);
  if (connected) return TRUE;
  UpdateServiceTable([&](ServiceTable& table) {
    auto* record = FindRecord(table, service->name);
    // Only this start's record is marked as failed; with another pid it already belongs to a later
    // start.
    if (!record || record->pid != pid) return false;
    record->status.dwCurrentState = SERVICE_STOPPED;
    record->status.dwWin32ExitCode = ERROR_SERVICE_REQUEST_TIMEOUT;
    record->dispatcher_ready = false;
    return true;
  });
  return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
}

BOOL ControlService(SC_HANDLE handle, DWORD control, LPSERVICE_STATUS status) {
  auto service = ServiceOf(handle);
  if (!service) return Fail(ERROR_INVALID_HANDLE);
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  // Stop and interrogate have access bits of their own; other controls share the pause and
  // continue bit.
  DWORD needed = control == SERVICE_CONTROL_STOP ? SERVICE_STOP
                 : control == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                                                          : 0x0040;  // SERVICE_PAUSE_CONTINUE
  if (control == 0 || control == SERVICE_CONTROL_SHUTDOWN || control > 255) return Fail(ERROR_INVALID_SERVICE_CONTROL);
  if (!(service->access & needed)) return Fail(ERROR_ACCESS_DENIED);
  bool running = false, ready = false;
  std::int64_t pid = 0;
  SERVICE_STATUS current = CurrentStatus(service->name, &running, &ready, nullptr, &pid);
  *status = current;
  // The caller's structure already holds the recorded status here, so it is filled even when the
  // control is refused. ready matters because no dispatcher listens before it is set.
  if (!running || !ready) return Fail(ERROR_SERVICE_NOT_ACTIVE);
  // Judged by the controls the service accepted in its last reported status, without contacting
  // it.
  if (control == SERVICE_CONTROL_STOP && !(current.dwControlsAccepted & SERVICE_ACCEPT_STOP))
    return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  if ((control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE) &&
      !(current.dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE))
    return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  LocalSocket socket = ConnectLocal(ControlSocketPath(service->name, pid));
  // Received into a separate buffer, so that a broken transfer leaves the caller with the recorded
  // status instead of a mixture.
  std::uint8_t answer[sizeof(SERVICE_STATUS)];
  if (!socket.valid() || !socket.SendAll(&control, sizeof control) ||
      !socket.ReceiveAll(answer, sizeof answer, std::chrono::milliseconds(kDispatcherWaitMilliseconds))) {
    // Reads the table again to tell the two failures apart: a service that ended meanwhile is not
    // active, while one still running did not answer in time.
    CurrentStatus(service->name, &running);
    return Fail(running ? ERROR_SERVICE_REQUEST_TIMEOUT : ERROR_SERVICE_NOT_ACTIVE);
  }
  std::memcpy(status, answer, sizeof answer);
  return TRUE;
}

// Answers from the table without contacting the service. If its process died without reporting,
// the status is STOPPED with ERROR_PROCESS_ABORTED.
BOOL QueryServiceStatus(SC_HANDLE handle, LPSERVICE_STATUS status) {
  auto service = ServiceOf(handle);
  if (!service) return Fail(ERROR_INVALID_HANDLE);
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  *status = CurrentStatus(service->name);
  return TRUE;
}

// Takes only handles of the two kinds made here and refuses others as invalid. Closing a service's
// handle does not stop the service.
BOOL CloseServiceHandle(SC_HANDLE handle) {
  if (!FindHandleAs<ServiceObject>(handle) && !FindHandleAs<ManagerObject>(handle)) return Fail(ERROR_INVALID_HANDLE);
  UnregisterHandle(handle);
  return TRUE;
}
