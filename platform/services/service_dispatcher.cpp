// The service's side: the control dispatcher of a process the manager started.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/internal/local_socket.h"
#include "platform/last_error.h"
#include "platform/processes.h"
#include "platform/services/internal/service_common.h"
#include "platform/services/internal/service_table.h"
#include "platform/services/internal/start_signal.h"
#include "platform/services/services.h"

namespace platform::services {
namespace {

// The one service this process runs, from its dispatcher's start to its end.
struct Dispatcher {
  std::mutex lock;
  std::condition_variable changed;
  bool running = false;
  bool stopped = false;
  std::string name;
  LPHANDLER_FUNCTION handler = nullptr;
};

// The address of this single object doubles as the status handle that RegisterServiceCtrlHandlerA
// gives out and SetServiceStatus compares against.
Dispatcher& TheDispatcher() {
  static Dispatcher dispatcher;
  return dispatcher;
}

SERVICE_STATUS RecordedStatus(const std::string& name) {
  // STOPPED is the answer when the record is gone, as after SetServiceStatus has erased one marked
  // for deletion. The callback returns false because nothing needs writing back.
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  UpdateServiceTable([&](ServiceTable& table) {
    if (auto* record = FindRecord(table, name)) status = record->status;
    return false;
  });
  return status;
}

// Claims the table's record of the service for this process; false when the
// manager did not start it. starter_pid: the process waiting in StartService.
bool ClaimRecord(const std::string& name, std::int64_t& starter_pid) {
  bool claimed = false;
  const auto pid = static_cast<std::int64_t>(getpid());
  UpdateServiceTable([&](ServiceTable& table) {
    auto* record = FindRecord(table, name);
    // Only a start still pending and not yet claimed may be taken, so a second claim of the same
    // start fails.
    if (!record || record->status.dwCurrentState != SERVICE_START_PENDING || record->dispatcher_ready) return false;
    // A pid of 0 means StartServiceA has not recorded the new process yet. Either side may come
    // first, and both write the same pid.
    if (record->pid != 0 && record->pid != pid) return false;
    record->pid = pid;
    record->start_ticks = ProcessStartTicks(pid);
    record->dispatcher_ready = true;
    starter_pid = record->starter_pid;
    claimed = true;
    return true;
  });
  return claimed;
}

}  // namespace
}  // namespace platform::services

using namespace platform;
using namespace platform::services;

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* service_table) {
  if (!MachineHasServices()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
  if (!service_table || !service_table[0].lpServiceName || !service_table[0].lpServiceProc)
    return Fail(ERROR_INVALID_PARAMETER);
  const char* started_as = std::getenv(kServiceNameVariable);
  if (!started_as || !*started_as) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  // Copied before unsetenv, which may invalidate the pointer getenv returned.
  std::string name = started_as;
  const char* arguments = std::getenv(kServiceArgumentsVariable);
  // Undoes the quoting and joining done by ServiceEnvironment, so an argument with blanks comes
  // back as one word.
  std::vector<std::string> words = SplitCommandLine(arguments ? arguments : "");
  // Programs this service starts are not services themselves.
  unsetenv(kServiceNameVariable);
  unsetenv(kServiceArgumentsVariable);

  auto& dispatcher = TheDispatcher();
  {
    std::lock_guard guard(dispatcher.lock);
    if (dispatcher.running) return Fail(ERROR_SERVICE_ALREADY_RUNNING);
  }
  const std::filesystem::path control_path = ControlSocketPath(name, getpid());
  // The socket listens before the record is claimed: the claim sets dispatcher_ready, and from
  // then on ControlService may connect. The starter is signalled last, because it reads the table
  // again on waking and must find the flag set.
  LocalSocket listener = ListenLocal(control_path);
  std::int64_t starter_pid = 0;
  if (!listener.valid() || !ClaimRecord(name, starter_pid)) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  SignalStarter(name, starter_pid);
  {
    std::lock_guard guard(dispatcher.lock);
    dispatcher.running = true;
    dispatcher.stopped = false;
    dispatcher.name = name;
    dispatcher.handler = nullptr;
  }
  // An own-process service runs the table's first entry whatever its name.
  LPSERVICE_MAIN_FUNCTIONA main_function = service_table[0].lpServiceProc;
  std::vector<std::string> argument_words;
  // The service's name comes first, as in argv[0]. A service "Foo" started with "a" and "b c" gets
  // a count of 3 and the array Foo, a, b c, null; the null is not counted.
  argument_words.push_back(name);
  argument_words.insert(argument_words.end(), words.begin(), words.end());
  // The thread owns its copy of the words, so the argv pointers stay valid for as long as the main
  // function runs.
  std::thread service_main([main_function, argument_words]() mutable {
    std::vector<LPSTR> argv;
    for (auto& word : argument_words) argv.push_back(word.data());
    argv.push_back(nullptr);
    main_function(static_cast<DWORD>(argument_words.size()), argv.data());
  });

  for (;;) {
    {
      std::lock_guard guard(dispatcher.lock);
      if (dispatcher.stopped) break;
    }
    // The short wait lets the loop look at the stopped flag again, since SetServiceStatus sets it
    // without waking the accept.
    LocalSocket peer = AcceptLocal(listener, std::chrono::milliseconds(50));
    if (!peer.valid()) continue;
    DWORD control = 0;
    if (!peer.ReceiveAll(&control, sizeof control, std::chrono::milliseconds(1000))) continue;
    LPHANDLER_FUNCTION handler;
    {
      std::lock_guard guard(dispatcher.lock);
      // Copied under the lock but called without it: a handler usually calls SetServiceStatus,
      // which takes the same non-recursive mutex and would deadlock.
      handler = dispatcher.handler;
    }
    // The handler runs on the dispatcher's thread, as the service expects.
    if (handler) handler(control);
    // Read after the handler returns, so that the answer carries the state it has just reported.
    // Without a handler the caller simply gets the recorded status.
    SERVICE_STATUS status = RecordedStatus(name);
    peer.SendAll(&status, sizeof status);
  }
  // STOPPED may be reported while the main function still has work to finish. running stays set
  // until it returns, so its later status calls still find a valid handle.
  service_main.join();
  listener.reset();
  std::error_code ignored;
  std::filesystem::remove(control_path, ignored);
  {
    std::lock_guard guard(dispatcher.lock);
    dispatcher.running = false;
    dispatcher.handler = nullptr;
  }
  return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR service_name, LPHANDLER_FUNCTION handler) {
  auto& dispatcher = TheDispatcher();
  std::lock_guard guard(dispatcher.lock);
  if (!dispatcher.running) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT), nullptr;
  if (!service_name || !handler) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  // The name must be the one the manager started, compared without regard to case, and not merely
  // the one in the service table.
  if (strcasecmp(service_name, dispatcher.name.c_str()) != 0) return Fail(ERROR_SERVICE_DOES_NOT_EXIST), nullptr;
  dispatcher.handler = handler;
  return static_cast<SERVICE_STATUS_HANDLE>(&dispatcher);
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
  auto& dispatcher = TheDispatcher();
  std::string name;
  {
    std::lock_guard guard(dispatcher.lock);
    if (handle != static_cast<SERVICE_STATUS_HANDLE>(&dispatcher) || !dispatcher.running)
      return Fail(ERROR_INVALID_HANDLE);
    name = dispatcher.name;
  }
  if (!status || status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED)
    return Fail(ERROR_INVALID_DATA);
  const bool stopping = status->dwCurrentState == SERVICE_STOPPED;
  // The status replaces the recorded one whole. On STOPPED a service marked for deletion also
  // loses its key and record here; record must not be used after the erase.
  UpdateServiceTable([&](ServiceTable& table) {
    auto* record = FindRecord(table, name);
    if (!record) return false;
    record->status = *status;
    if (stopping) {
      if (record->delete_pending) {
        DeleteServiceKey(record->name);
        table.erase(table.begin() + (record - table.data()));
      }
    }
    return true;
  });
  if (stopping) {
    // The flag follows the table update. Set earlier, it could let the process end while its
    // record still says running, and the record would then be settled as an aborted process.
    std::lock_guard guard(dispatcher.lock);
    dispatcher.stopped = true;
  }
  return TRUE;
}
