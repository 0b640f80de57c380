// A service start, from StartServiceA until a query gives RUNNING, beside its
// baseline: CreateProcessA of the same program until its first act, the
// signal of a named event, wakes the caller. Target: at most 1.5x.
//   platform_bench --benchmark_filter='StartService'
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

// One service start until RUNNING (then stopped, untimed); false when it failed.
bool start_until_running(SC_HANDLE service, std::int64_t& nanoseconds) {
  auto begin = std::chrono::steady_clock::now();
  if (!StartServiceA(service, 0, nullptr) || !wait_for_state(service, SERVICE_RUNNING)) return false;
  nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count();
  SERVICE_STATUS status{};
  return ControlService(service, SERVICE_CONTROL_STOP, &status) && wait_for_state(service, SERVICE_STOPPED);
}

// One CreateProcessA of the same program until its first event (then reaped, untimed).
bool create_until_first_event(const std::string& program, HANDLE event, std::int64_t& nanoseconds) {
  auto begin = std::chrono::steady_clock::now();
  std::string command = "svcprobe --signal bench-first-event";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  bool signalled = WaitForSingleObject(event, 10000) == WAIT_OBJECT_0;
  nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count();
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return signalled;
}

std::int64_t median(std::vector<std::int64_t>& values) {
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Each iteration is one service start and one plain process start, so that
// both meet the same load of the machine; reports the medians and their ratio.
void StartServiceBesideCreateProcess(benchmark::State& state) {
  platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4);
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = manager ? CreateServiceA(manager, "benchprobe", "Bench probe", SERVICE_ALL_ACCESS,
                                               SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                               probe_path().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)
                              : nullptr;
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "bench-first-event");
  const std::string program = probe_path();
  std::vector<std::int64_t> service_ns, process_ns;
  for (auto _ : state) {
    std::int64_t service_time = 0, process_time = 0;
    if (!service || !start_until_running(service, service_time) ||
        !create_until_first_event(program, event, process_time)) {
      state.SkipWithError("a start failed");
      break;
    }
    service_ns.push_back(service_time);
    process_ns.push_back(process_time);
  }
  if (!service_ns.empty()) {
    double service_p50 = static_cast<double>(median(service_ns));
    double process_p50 = static_cast<double>(median(process_ns));
    state.counters["p50_start_service_us"] = service_p50 / 1000;
    state.counters["p50_create_process_us"] = process_p50 / 1000;
    state.counters["p50_ratio"] = service_p50 / process_p50;
  }
  CloseHandle(event);
  if (service) {
    DeleteService(service);
    CloseServiceHandle(service);
  }
  if (manager) CloseServiceHandle(manager);
}
BENCHMARK(StartServiceBesideCreateProcess)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
