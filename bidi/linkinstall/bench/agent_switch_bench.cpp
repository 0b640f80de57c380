// "/Act=Ch /Agt=On" from "Off" beside StartService alone, interleaved so that
// every kind of start meets the same load of the machine:
//   linkinstall_bench --benchmark_filter=AgentOnBesideStartService
// Each iteration, on one machine with the stack installed "Off" (nt4, an
// administrator, the default package):
//   library: the installed library's KLAPISetup called in this process, the
//            setup's own cost without a program start;
//   program: the installed linkinstall.exe from its start to its exit;
//   start_service: StartService of the service as the change creates it.
// Switching the agent off again, and stopping and deleting the baseline's
// service, is not timed. Target: each run at most start_service + 50 ms;
// the counters give the medians and the medians' differences.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "klapipack.h"
#include "platform/access_tokens.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/processes.h"
#include "platform/services/services.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "setup_program.h"

namespace {

constexpr const char* kPackage = "C:\\KLSETUP";
constexpr const char* kTarget = "C:\\Program Files\\Common Files\\QUARN\\KLAPI";
constexpr const char* kAgentOn = "/Act=Ch /KLP=A:NC /Agt=On";
constexpr const char* kAgentOff = "/Act=Ch /KLP=A:NC /Agt=Off";
constexpr DWORD kAgentPresent = 0x40;

using KLAPISetupFunction = int (*)(const char* switches, DWORD* reserved, DWORD* resultWord);
using Clock = std::chrono::steady_clock;

DWORD RunProgram(const std::string& folder, const std::string& switches) {
  return linkinstall::bench::RunSetupProgram(folder, switches);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

double MillisecondsSince(Clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// Until the agent's service runs: a stop is refused while it is still starting.
void WaitUntilTheAgentRuns() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = manager ? OpenServiceA(manager, "Wardex", SERVICE_ALL_ACCESS) : nullptr;
  SERVICE_STATUS status{};
  for (int i = 0; service && i < 1000 && QueryServiceStatus(service, &status) &&
                  status.dwCurrentState == SERVICE_START_PENDING;
       ++i)
    Sleep(5);
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
}

// StartService of the agent's service as "/Agt=On" creates it; false with a reason when it did not run.
bool TimeStartService(double& milliseconds, std::string& error) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  const std::string program = std::string(kTarget) + "\\wardexnt.exe";
  SC_HANDLE service = nullptr;
  // The run before deleted its service while it was stopping: it goes when its process has.
  for (int i = 0; manager && !service && i < 500; ++i) {
    service = CreateServiceA(manager, "Wardex", "Quarn Printer Wardex", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, program.c_str(), nullptr, nullptr, nullptr,
                             nullptr, nullptr);
    if (!service && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) break;
    if (!service) Sleep(10);
  }
  bool started = false;
  if (service) {
    const auto begin = Clock::now();
    started = StartServiceA(service, 0, nullptr) != FALSE;
    milliseconds = MillisecondsSince(begin);
    if (!started) error = "the service did not start, error " + std::to_string(GetLastError());
    SERVICE_STATUS status{};
    for (int i = 0; i < 300 && QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_START_PENDING;
         ++i)
      Sleep(10);
    if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
      for (int i = 0; i < 300 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
        Sleep(10);
    }
    DeleteService(service);
    CloseServiceHandle(service);
  } else {
    error = "cannot create the service, error " + std::to_string(GetLastError());
  }
  if (manager) CloseServiceHandle(manager);
  return started;
}

void AgentOnBesideStartService(benchmark::State& state) {
  platform::testing::ScopedMachineRoot root;
  platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4);
  platform::SetMachineUserAdministrator(true);
  platform::testing::InstallBuiltModules();
  std::string error;
  if (!klapipack::WritePackage(kPackage, klapipack::DefaultPackage(), platform::testing::ModuleBuildFolder(), error)) {
    state.SkipWithError(("cannot write the package: " + error).c_str());
    return;
  }
  if (RunProgram(kPackage, "/Act=In /KLP=A:On /Agt=Off /AN=\"Demo\"") != 0) {
    state.SkipWithError("the install failed");
    return;
  }
  HMODULE library = LoadLibraryA((std::string(kTarget) + "\\linkinstall.dll").c_str());
  const auto setup = library ? platform::EntryAs<KLAPISetupFunction>(GetProcAddress(library, "KLAPISetup")) : nullptr;
  if (!setup) {
    state.SkipWithError("cannot load the installed library");
    return;
  }
  auto run_library = [&](const char* switches) {
    DWORD reserved = 0, word = 0;
    setup(switches, &reserved, &word);
    return word;
  };

  std::vector<double> library_ms, program_ms, start_service_ms;
  for (auto _ : state) {
    auto begin = Clock::now();
    const DWORD word = run_library(kAgentOn);
    library_ms.push_back(MillisecondsSince(begin));
    state.PauseTiming();
    WaitUntilTheAgentRuns();
    const DWORD off_word = run_library(kAgentOff);
    state.ResumeTiming();
    if (!(word & kAgentPresent) || (off_word & kAgentPresent)) {
      state.SkipWithError(("the library's switch failed: " + std::to_string(word)).c_str());
      break;
    }

    begin = Clock::now();
    const DWORD code = RunProgram(kTarget, kAgentOn);
    program_ms.push_back(MillisecondsSince(begin));
    state.PauseTiming();
    WaitUntilTheAgentRuns();
    RunProgram(kTarget, kAgentOff);
    state.ResumeTiming();
    if (code != 0) {
      state.SkipWithError("the program's switch failed");
      break;
    }

    double milliseconds = 0;
    if (!TimeStartService(milliseconds, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    start_service_ms.push_back(milliseconds);
  }
  FreeLibrary(library);
  const double baseline = Median(start_service_ms);
  state.counters["p50_library_ms"] = Median(library_ms);
  state.counters["p50_program_ms"] = Median(program_ms);
  state.counters["p50_start_service_ms"] = baseline;
  state.counters["library_over_ms"] = Median(library_ms) - baseline;
  state.counters["program_over_ms"] = Median(program_ms) - baseline;
}
BENCHMARK(AgentOnBesideStartService)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
