// trayvigil's start to its icon in the tray, beside a bare program that
// starts, creates one window and adds one icon, in the same run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/ui/messages.h"
#include "platform/ui/shell.h"
#include "program_sandbox.h"

namespace {

// Starts the command and waits for its icon; the process, for the clean-up.
bool StartToIcon(std::string command, PROCESS_INFORMATION& process) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, "C:\\IVG3", &startup, &process))
    return false;
  for (;;) {
    for (const auto& icon : platform::ui::ListTrayIcons())
      if (icon.process_id == process.dwProcessId) return true;
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) return false;
    std::this_thread::yield();
  }
}

void CloseAndReap(PROCESS_INFORMATION& process) {
  for (const auto& icon : platform::ui::ListTrayIcons())
    if (icon.process_id == process.dwProcessId) PostMessageA(icon.owner, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 9);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

void Measure(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    PROCESS_INFORMATION process{};
    const bool shown = StartToIcon(command, process);
    state.PauseTiming();
    if (process.hProcess) CloseAndReap(process);
    state.ResumeTiming();
    if (!shown) {
      std::ifstream log(platform::StateFolder() / "messagebox.log");
      std::string boxes((std::istreambuf_iterator<char>(log)), {});
      state.SkipWithError(("no icon; boxes: " + boxes).c_str());
      break;
    }
  }
}

void BM_TrayVigilStartToIcon(benchmark::State& state) {
  Measure(state, "C:\\WINDOWS\\SYSTEM\\trayvigil.EXE /P \"Desk Jet\"");
}
BENCHMARK(BM_TrayVigilStartToIcon)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_BareStartAndOneIcon(benchmark::State& state) {
  Measure(state, (platform::testing::TestModuleBuildFolder() / "bench_tray_window").string());
}
BENCHMARK(BM_BareStartAndOneIcon)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int exit_code = 0;
  if (platform::testing::RunChildIfRequested(argc, argv, exit_code)) return exit_code;
  platform::testing::ScopedMachineRoot root;
  status::fuzzing::PrepareSandbox();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
