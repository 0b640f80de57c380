// A small service for the service manager's tests: it reports RUNNING, writes
// its pid to state/service_probe.pid, and stops when asked. Run by hand it
// prints the dispatcher's error and exits with it.
//
// With PROBE_STOPS_WHILE_ITS_STARTER_IS_HELD=<code> in its environment it
// stops its starter (the process inside StartService) before it connects,
// reports STOPPED with that exit code as soon as it runs, and only then lets
// the starter go on: the starter reads the table only after the stop. The
// starter is stopped while the probe holds the table's lock, so it is never
// stopped holding that lock itself.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/services/internal/service_table.h"
#include "platform/services/services.h"

namespace {

std::mutex lock;
std::condition_variable stop_asked;
bool stopping = false;
SERVICE_STATUS_HANDLE status_handle = nullptr;

void Report(DWORD state, DWORD accepted) {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, accepted, 0, 0, 0, 0};
  SetServiceStatus(status_handle, &status);
}

void WINAPI Handler(DWORD control) {
  if (control != SERVICE_CONTROL_STOP) return;
  Report(SERVICE_STOP_PENDING, 0);
  std::lock_guard guard(lock);
  stopping = true;
  stop_asked.notify_all();
}

constexpr const char* kHoldStarterVariable = "PROBE_STOPS_WHILE_ITS_STARTER_IS_HELD";

// Stops the parent and waits (bounded) until the system shows it stopped.
void StopParent() {
  kill(getppid(), SIGSTOP);
  const std::string stat = "/proc/" + std::to_string(getppid()) + "/stat";
  for (int tries = 0; tries < 5000; ++tries) {
    std::string line;
    std::getline(std::ifstream(stat), line);
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Stops the starter while this process holds the table's lock: a starter
// stopped inside its own table update would hold the lock forever, and the
// dispatcher could never connect.
void HoldStarter() {
  platform::services::UpdateServiceTable([](platform::services::ServiceTable&) {
    StopParent();
    return false;
  });
}

void WINAPI ServiceMain(DWORD argc, LPSTR* argv) {
  status_handle = RegisterServiceCtrlHandlerA(argv[0], Handler);
  if (!status_handle) return;
  if (const char* code = std::getenv(kHoldStarterVariable)) {
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, static_cast<DWORD>(std::atol(code)), 0, 0, 0};
    SetServiceStatus(status_handle, &status);
    kill(getppid(), SIGCONT);
    return;
  }
  std::ofstream(platform::StateFolder() / "service_probe.pid") << getpid() << ' ' << argc << '\n';
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
  std::unique_lock guard(lock);
  stop_asked.wait(guard, [] { return stopping; });
  Report(SERVICE_STOPPED, 0);
}

}  // namespace

int main() {
  if (std::getenv(kHoldStarterVariable)) HoldStarter();
  SERVICE_TABLE_ENTRYA table[] = {{const_cast<LPSTR>("probe"), ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    DWORD error = GetLastError();
    std::printf("dispatcher: error %u\n", error);
    return static_cast<int>(error & 0xFF);
  }
  return 0;
}
