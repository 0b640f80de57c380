// A service start, from StartServiceA until a query gives RUNNING, beside its
// baseline: CreateProcessA of the same program until its first act, the
// signal of a named event, wakes the caller. Target: at most 1.5x.
//   platform_bench --benchmark_filter='StartService|FirstEvent'
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/processes.h"
#include "platform/services/services.h"
#include "platform/sync.h"
#include "platform/system_info.h"

namespace {

std::string probe_path() { return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "svcprobe").string(); }

// Queries until the state is reached, as a caller that waits for it does; false after 10 s.
bool wait_for_state(SC_HANDLE service, DWORD state) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  SERVICE_STATUS status{};
  while (QueryServiceStatus(service, &status) && status.dwCurrentState != state) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return status.dwCurrentState == state;
}

void StartServiceToRunning(benchmark::State& state) {
  platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4);
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = manager ? CreateServiceA(manager, "benchprobe", "Bench probe", SERVICE_ALL_ACCESS,
                                               SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                               probe_path().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)
                              : nullptr;
  if (!service) return state.SkipWithError("no service");
  for (auto _ : state) {
    if (!StartServiceA(service, 0, nullptr) || !wait_for_state(service, SERVICE_RUNNING)) {
      state.SkipWithError("the start failed");
      break;
    }
    state.PauseTiming();
    SERVICE_STATUS status{};
    bool stopped = ControlService(service, SERVICE_CONTROL_STOP, &status) && wait_for_state(service, SERVICE_STOPPED);
    state.ResumeTiming();
    if (!stopped) {
      state.SkipWithError("the stop failed");
      break;
    }
  }
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}
BENCHMARK(StartServiceToRunning)->Unit(benchmark::kMicrosecond);

void CreateProcessToFirstEvent(benchmark::State& state) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "bench-first-event");
  std::string program = probe_path();
  for (auto _ : state) {
    std::string command = "svcprobe --signal bench-first-event";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process) ||
        WaitForSingleObject(event, 10000) != WAIT_OBJECT_0) {
      state.SkipWithError("the child did not signal");
      break;
    }
    state.PauseTiming();
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    state.ResumeTiming();
  }
  CloseHandle(event);
}
BENCHMARK(CreateProcessToFirstEvent)->Unit(benchmark::kMicrosecond);

}  // namespace
