// svcprobe: a service driven by the arguments StartService gives it, for the
// tests of the service manager and of programs that control services.
//   --checkpoints N       report START_PENDING with check points 1..N, 100 ms apart, before RUNNING
//   --never-run           stay in START_PENDING (check point 1) until killed
//   --stop-delay MS       on STOP: STOP_PENDING for MS milliseconds, then STOPPED
//   --stop-when NAME      on STOP: STOP_PENDING until the named event (made by the test) is set, then STOPPED
//   --stuck-stop          on STOP: STOP_PENDING for good
//   --suicide MS          end the process abruptly MS milliseconds after RUNNING
//   --event NAME          create the named manual-reset event while running ...
//   --null-dacl           ... with a NULL DACL (open to everyone) instead of the default security
// With SVCPROBE_STOPS_WITH=CODE or CODE:OWN-CODE in its environment (which a
// service gets from the program that starts it) it reports STOPPED with that
// exit code, and its own code beside it, instead of running.
// Run by hand, the dispatcher fails (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT),
// which it prints, exiting with 1; run by hand as "svcprobe --signal NAME" it
// only signals the named event, as its first act, and exits with 0 (the
// start-up that service starts are measured against).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/security/security_descriptors.h"
#include "platform/services/services.h"
#include "platform/sync.h"

namespace {

struct Options {
  DWORD checkpoints = 0;
  bool never_run = false;
  long stop_delay_ms = 0;
  std::string stop_when;
  bool stuck_stop = false;
  long suicide_ms = -1;
  std::string event;
  bool null_dacl = false;
};

std::mutex g_lock;
std::condition_variable g_stop_asked;
bool g_stopping = false;
Options g_options;
SERVICE_STATUS_HANDLE g_status_handle = nullptr;

void report(DWORD state, DWORD accepted, DWORD check_point, DWORD wait_hint) {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, accepted, 0, 0, check_point, wait_hint};
  SetServiceStatus(g_status_handle, &status);
}

bool parse(DWORD argc, LPSTR* argv, Options& options) {
  for (DWORD i = 1; i < argc; ++i) {
    std::string word = argv[i];
    auto number = [&](long& out) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      out = std::strtol(argv[++i], &end, 10);
      return *end == 0 && out >= 0;
    };
    long value = 0;
    if (word == "--checkpoints" && number(value)) {
      options.checkpoints = static_cast<DWORD>(value);
    } else if (word == "--never-run") {
      options.never_run = true;
    } else if (word == "--stop-delay" && number(value)) {
      options.stop_delay_ms = value;
    } else if (word == "--stop-when" && i + 1 < argc) {
      options.stop_when = argv[++i];
    } else if (word == "--stuck-stop") {
      options.stuck_stop = true;
    } else if (word == "--suicide" && number(value)) {
      options.suicide_ms = value;
    } else if (word == "--event" && i + 1 < argc) {
      options.event = argv[++i];
    } else if (word == "--null-dacl") {
      options.null_dacl = true;
    } else {
      return false;
    }
  }
  return true;
}

void WINAPI handler(DWORD control) {
  if (control != SERVICE_CONTROL_STOP) {
    report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0);
    return;
  }
  report(SERVICE_STOP_PENDING, 0, 1, 1000);
  if (g_options.stuck_stop) return;
  std::lock_guard guard(g_lock);
  g_stopping = true;
  g_stop_asked.notify_all();
}

void WINAPI service_main(DWORD argc, LPSTR* argv) {
  g_status_handle = RegisterServiceCtrlHandlerA(argv[0], handler);
  if (!g_status_handle) return;
  if (const char* stops_with = std::getenv("SVCPROBE_STOPS_WITH")) {
    char* own = nullptr;
    const auto code = static_cast<DWORD>(std::strtoul(stops_with, &own, 10));
    const auto own_code = static_cast<DWORD>(*own == ':' ? std::strtoul(own + 1, nullptr, 10) : 0);
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, code, own_code, 0, 0};
    SetServiceStatus(g_status_handle, &status);
    return;
  }
  if (!parse(argc, argv, g_options)) {
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, ERROR_INVALID_PARAMETER, 0, 0, 0};
    SetServiceStatus(g_status_handle, &status);
    return;
  }
  for (DWORD point = 1; point <= g_options.checkpoints; ++point) {
    report(SERVICE_START_PENDING, 0, point, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (g_options.never_run) {
    report(SERVICE_START_PENDING, 0, 1, 1000);
    for (;;) pause();
  }
  HANDLE event = nullptr;
  if (!g_options.event.empty()) {
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (g_options.null_dacl && InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE))
      attributes.lpSecurityDescriptor = &descriptor;
    event = CreateEventA(&attributes, TRUE, FALSE, g_options.event.c_str());
  }
  report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0);
  if (g_options.suicide_ms >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(g_options.suicide_ms));
    kill(getpid(), SIGKILL);
  }
  std::unique_lock guard(g_lock);
  g_stop_asked.wait(guard, [] { return g_stopping; });
  guard.unlock();
  if (g_options.stop_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_options.stop_delay_ms));
  if (!g_options.stop_when.empty()) {
    // Opened only now: the test makes the event before it asks for the stop.
    if (HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, g_options.stop_when.c_str())) {
      WaitForSingleObject(release, INFINITE);
      CloseHandle(release);
    }
  }
  if (event) CloseHandle(event);
  report(SERVICE_STOPPED, 0, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--signal") == 0) {
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (!event || !SetEvent(event)) return 1;
    CloseHandle(event);
    return 0;
  }
  SERVICE_TABLE_ENTRYA table[] = {{const_cast<LPSTR>("svcprobe"), service_main}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    std::fprintf(stderr, "svcprobe: the service control dispatcher cannot start (error %lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  return 0;
}
