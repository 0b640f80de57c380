// vigilctl /U closing 50 background-monitor windows held by 4 processes,
// beside its baseline in the same run: one bare process start plus 50 bare
// cross-process WM_CLOSE sends to the same kind of windows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/bench/support/benchmark_run.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "program_sandbox.h"

namespace {

using platform::testing::ChildProcess;

constexpr const char* kBackMonClass = "IVG3SBackMon03WClass";
// Windows for each owner process: 13 + 13 + 12 + 12 = 50. Both benchmarks expect this sum, and the
// first one checks it.
constexpr int kWindows[] = {13, 13, 12, 12};
// Windows still open in this owner process; each child has its own count.
int g_open = 0;

LRESULT CALLBACK OwnerProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  // The last window to go ends the message loop and with it the process. All windows are created
  // before the loop begins, so the count cannot reach 0 while some are still to be made.
  if (message == WM_DESTROY && --g_open == 0) PostQuitMessage(0);
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

// args: ready file, number of windows. Writes the windows' handles, ends when all are closed.
INKHOST_CHILD_MAIN(bench_window_owner) {
  WNDCLASSA window_class{0, OwnerProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, kBackMonClass};
  RegisterClassA(&window_class);
  const int count = std::atoi(args[1].c_str());
  std::string handles;
  for (int i = 0; i < count; ++i) {
    HWND window = CreateWindowExA(0, kBackMonClass, "monitor", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    // Leaves without a ready file, and the exit code 2 makes AllClosed report failure.
    if (!window) return 2;
    ++g_open;
    handles += std::to_string(platform::ui::HandleValue(window)) + "\n";
  }
  // Written under another name and renamed when complete, so the waiting parent never reads half a
  // list. The unnamed stream is closed at the end of its statement, before the rename.
  std::string part = args[0] + ".part";
  std::ofstream(part) << handles;
  std::rename(part.c_str(), args[0].c_str());
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

namespace {

struct Owners {
  std::vector<std::unique_ptr<ChildProcess>> processes;
  std::vector<HWND> windows;
};

Owners StartOwners() {
  // Counts on through all iterations, so each ready file has a new name: owners0 to owners3, then
  // owners4 and so on. With a repeated name the wait would end on the file of an earlier round.
  static int round = 0;
  Owners owners;
  for (int count : kWindows) {
    auto ready = platform::StateFolder() / ("owners" + std::to_string(round++) + ".ready");
    owners.processes.push_back(std::make_unique<ChildProcess>(
        "bench_window_owner", std::vector<std::string>{ready.string(), std::to_string(count)}));
    platform::testing::WaitForFile(ready, 10000);
    std::ifstream in(ready);
    for (unsigned long value; in >> value;)
      owners.windows.push_back(platform::ui::WindowHandle(static_cast<std::uint32_t>(value)));
  }
  return owners;
}

bool RunToEnd(std::string command) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  // True only when the program ended within 30 seconds; its exit code is not looked at.
  const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ended;
}

// Every owner ended: all its windows were closed.
bool AllClosed(Owners& owners) {
  bool all = true;
  for (auto& process : owners.processes) {
    int code = -1;
    // WaitFor stands first, so every process is waited for even after one has failed.
    all = process->WaitFor(10000, code) && code == 0 && all;
  }
  return all;
}

// Only the run of vigilctl is timed; starting the owners and waiting for their end happen with the
// clock stopped.
void BM_VigilCtlCloses50WindowsIn4Processes(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Owners owners = StartOwners();
    state.ResumeTiming();
    const bool ran = RunToEnd("C:\\WINDOWS\\SYSTEM\\vigilctl.EXE /U");
    state.PauseTiming();
    const bool closed = AllClosed(owners);
    state.ResumeTiming();
    if (!ran || !closed || owners.windows.size() != 50) {
      state.SkipWithError("vigilctl did not close the 50 windows");
      break;
    }
  }
}
// Real time, because the work is done in other processes and would not show in this one's
// processor time.
BENCHMARK(BM_VigilCtlCloses50WindowsIn4Processes)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_BareStartAnd50CrossProcessCloses(benchmark::State& state) {
  const std::string bare = (platform::testing::TestModuleBuildFolder() / "bench_tray_window").string() + " --exit";
  for (auto _ : state) {
    state.PauseTiming();
    Owners owners = StartOwners();
    state.ResumeTiming();
    const bool ran = RunToEnd(bare);
    // SendMessageA returns only after the owner has handled the close, so the timed part covers
    // all 50 closings one after another.
    for (HWND window : owners.windows) SendMessageA(window, WM_CLOSE, 0, 0);
    state.PauseTiming();
    const bool closed = AllClosed(owners);
    state.ResumeTiming();
    if (!ran || !closed) {
      state.SkipWithError("the bare closes failed");
      break;
    }
  }
}
BENCHMARK(BM_BareStartAnd50CrossProcessCloses)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int exit_code = 0;
  // The owner processes are this same program started again; they must branch off here, before a
  // machine root of their own is made.
  if (platform::testing::RunChildIfRequested(argc, argv, exit_code)) return exit_code;
  platform::testing::ScopedMachineRoot root;
  // Fills the machine root made on the line before, so the order matters.
  status::fuzzing::PrepareSandbox();
  // vigilctl /U without a model finds the dispatcher beside itself.
  status::fuzzing::Copy("vigilhub.so", "C:\\WINDOWS\\SYSTEM\\vigilhub.DLL");
  return benchsupport::RunBenchmarks(argc, argv);
}
