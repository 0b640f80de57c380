// A small service for the service manager's tests: it reports RUNNING, writes
// its pid to state/service_probe.pid, and stops when asked. Run by hand it
// prints the dispatcher's error and exits with it.
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "platform/last_error.h"
#include "platform/machine_root.h"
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

void WINAPI ServiceMain(DWORD argc, LPSTR* argv) {
  status_handle = RegisterServiceCtrlHandlerA(argv[0], Handler);
  if (!status_handle) return;
  std::ofstream(platform::StateFolder() / "service_probe.pid") << getpid() << ' ' << argc << '\n';
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
  std::unique_lock guard(lock);
  stop_asked.wait(guard, [] { return stopping; });
  Report(SERVICE_STOPPED, 0);
}

}  // namespace

int main() {
  SERVICE_TABLE_ENTRYA table[] = {{const_cast<LPSTR>("probe"), ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    DWORD error = GetLastError();
    std::printf("dispatcher: error %u\n", error);
    return static_cast<int>(error & 0xFF);
  }
  return 0;
}
