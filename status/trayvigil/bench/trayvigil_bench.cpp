// trayvigil's start to its icon in the tray, beside a bare program that
// starts, creates one window and adds one icon, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/bench/support/benchmark_run.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/ui/messages.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"
#include "program_sandbox.h"
#include "real_components.h"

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

// A window with this title visible, or none after 10 s.
HWND WaitForVisibleWindow(const char* title) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    HWND window = FindWindowA(nullptr, title);
    if (window && IsWindowVisible(window)) return window;
    std::this_thread::yield();
  }
  return nullptr;
}

void CloseWindowAndWait(HWND window) {
  PostMessageA(window, WM_CLOSE, 0, 0);
  for (int i = 0; i < 1000 && IsWindow(window); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The window's process (vigilshow) ends after its window; let it go before the next round.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The path callers really take: the tray's double click reaches trayvigil,
// which starts vigilshow, which loads vigilhub, which loads statwin and opens
// the detailed window. Runs in a machine root of its own.
void BM_DoubleClickToVisibleStatusWindow(benchmark::State& state) {
  platform::testing::ScopedMachineRoot root;
  std::string error;
  if (!status::program_testing::InstallRealStatusComponents(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  PROCESS_INFORMATION tray{};
  if (!StartToIcon("C:\\WINDOWS\\SYSTEM\\trayvigil.EXE /P \"Desk Inkjet\" /M \"Desk Model\"", tray)) {
    state.SkipWithError("no icon");
    return;
  }
  HWND owner = nullptr;
  for (const auto& icon : platform::ui::ListTrayIcons())
    if (icon.process_id == tray.dwProcessId) owner = icon.owner;
  for (auto _ : state) {
    platform::ui::ClickTrayIcon(owner, 0, WM_LBUTTONDBLCLK);
    HWND window = WaitForVisibleWindow(status::program_testing::kDeskTitle);
    state.PauseTiming();
    if (!window) {
      state.SkipWithError("no status window");
      break;
    }
    CloseWindowAndWait(window);
    state.ResumeTiming();
  }
  CloseAndReap(tray);
}
BENCHMARK(BM_DoubleClickToVisibleStatusWindow)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Baseline: CreateProcess of a program that shows one window, to that window visible.
void BM_BareStartOfAProgramShowingOneWindow(benchmark::State& state) {
  std::string command = (platform::testing::TestModuleBuildFolder() / "bench_tray_window").string() +
                        " --window \"Bare status\"";
  for (auto _ : state) {
    std::string line = command;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      state.SkipWithError("not started");
      break;
    }
    HWND window = WaitForVisibleWindow("Bare status");
    state.PauseTiming();
    if (window) PostMessageA(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 9);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    state.ResumeTiming();
    if (!window) {
      state.SkipWithError("no window");
      break;
    }
  }
}
BENCHMARK(BM_BareStartOfAProgramShowingOneWindow)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int exit_code = 0;
  if (platform::testing::RunChildIfRequested(argc, argv, exit_code)) return exit_code;
  platform::testing::ScopedMachineRoot root;
  status::fuzzing::PrepareSandbox();
  return benchsupport::RunBenchmarks(argc, argv);
}
