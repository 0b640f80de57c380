// A whole setup run beside its baseline, in one run:
//   linkinstall_bench --benchmark_filter=Run
// SetupProgramRun: "linkinstall.exe /Act=Ch /KLP=A:NC /Agt=NC /Ret=WM:...",
// from starting the program to the word reaching a window of this process.
// BareProgramBaseline: a bare program started the same way that makes the
// run's calls outside the installer's own work and posts a word. As built
// today the run stops at its seventh phase (the component phases are not
// there yet), so both make no registry reads or writes; the baseline gains
// them when the run does. Waiting for the program to end is not timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/ui/messages.h"
#include "platform/ui/user.h"
#include "platform/ui/ui_types.h"

namespace {

constexpr UINT kResultMessage = 0x4C8;
constexpr UINT_PTR kGiveUpTimer = 1;
constexpr UINT kGiveUpMs = 30000;

LRESULT CALLBACK ReceiverProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// A window that the programs post their word to, made once.
HWND Receiver() {
  static HWND window = [] {
    WNDCLASSA receiver{0, ReceiverProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "WordReceiver"};
    RegisterClassA(&receiver);
    return CreateWindowExA(0, "WordReceiver", "receiver", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           nullptr, nullptr);
  }();
  return window;
}

// Copies the named built programs and libraries into C:\Setup; false when one is missing.
bool PlaceInSetupFolder(std::initializer_list<std::filesystem::path> built) {
  CreateDirectoryA("C:\\Setup", nullptr);
  const auto folder = platform::HostPathFromWindowsPath("C:\\Setup", false);
  if (!folder) return false;
  for (const auto& file : built) {
    std::error_code error;
    std::filesystem::copy_file(file, *folder / file.filename(), std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) return false;
  }
  return true;
}

// Starts the command line and waits for the word; the program's end is waited
// for outside the timing.
void RunToPostedWord(benchmark::State& state, const std::string& program) {
  HWND window = Receiver();
  char handle[16];
  std::snprintf(handle, sizeof handle, "%08x", static_cast<unsigned>(platform::ui::HandleValue(window)));
  std::string line = program + " /Act=Ch /KLP=A:NC /Agt=NC /Ret=WM:" + handle + ";4c8";
  for (auto _ : state) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string command = line;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      state.SkipWithError("cannot start the program");
      break;
    }
    SetTimer(window, kGiveUpTimer, kGiveUpMs, nullptr);
    MSG message;
    bool received = false;
    while (!received && GetMessageA(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_TIMER) break;
      received = message.message == kResultMessage;
    }
    state.PauseTiming();
    KillTimer(window, kGiveUpTimer);
    WaitForSingleObject(process.hProcess, kGiveUpMs);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!received) state.SkipWithError("no word was posted");
    state.ResumeTiming();
    if (!received) break;
  }
}

void SetupProgramRun(benchmark::State& state) {
  const auto built = platform::testing::ModuleBuildFolder();
  if (!PlaceInSetupFolder({built / "linkinstall", built / "linkinstall.so"})) {
    state.SkipWithError("the setup program is not built");
    return;
  }
  RunToPostedWord(state, "C:\\Setup\\linkinstall.exe");
}
BENCHMARK(SetupProgramRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareProgramBaseline(benchmark::State& state) {
  if (!PlaceInSetupFolder({platform::testing::TestModuleBuildFolder() / "linkinstall_bare_setup"})) {
    state.SkipWithError("the bare program is not built");
    return;
  }
  RunToPostedWord(state, "C:\\Setup\\linkinstall_bare_setup.exe");
}
BENCHMARK(BareProgramBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
