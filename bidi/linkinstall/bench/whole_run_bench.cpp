// A whole setup run beside its baseline, in one run:
//   linkinstall_bench --benchmark_filter='SetupProgramRun|BareProgramBaseline'
// SetupProgramRun: the installed "linkinstall.exe /Act=Ch /KLP=A:NC /Agt=NC
// /Ret=WM:...", from starting the program to the word reaching a window of
// this process. BareProgramBaseline: a bare program started the same way,
// from the same folder, that makes the run's registry calls (same keys,
// values and calls, in the run's order) and posts a word. Both run on one
// machine of their own, set up outside the timing as an installed stack:
// NT 4.0, an administrator, the default package installed with "/Act=In
// /KLP=A:On /Agt=Off". Waiting for the program to end is not timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "klapipack.h"
#include "platform/access_tokens.h"
#include "platform/file_system.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "setup_program.h"
#include "platform/ui/messages.h"
#include "platform/ui/user.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/window.h"

namespace {

constexpr UINT kResultMessage = 0x4C8;
constexpr UINT_PTR kGiveUpTimer = 1;
constexpr UINT kGiveUpMs = 30000;
constexpr DWORD kSetupOk = 0x1;
constexpr const char* kPackageFolder = "C:\\KLSETUP";
constexpr const char* kInstalledFolder = "C:\\Program Files\\Common Files\\QUARN\\KLAPI";
constexpr int kIterations = 30;

LRESULT CALLBACK ReceiverProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// A window of this process that the programs post their word to.
class Receiver {
 public:
  Receiver() {
    WNDCLASSA receiver{0, ReceiverProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "WordReceiver"};
    RegisterClassA(&receiver);
    window_ = CreateWindowExA(0, "WordReceiver", "receiver", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
  }
  ~Receiver() {
    if (window_) DestroyWindow(window_);
    UnregisterClassA("WordReceiver", nullptr);
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

DWORD RunAndWait(const std::string& line, const char* folder) {
  return linkinstall::bench::RunCommandLine(line, folder, 120000);
}

// A machine root of its own with the stack installed from the default package.
class InstalledStack {
 public:
  InstalledStack() {
    platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4);
    platform::SetMachineUserAdministrator(true);
    platform::testing::InstallBuiltModules();
    std::string error;
    if (!klapipack::WritePackage(kPackageFolder, klapipack::DefaultPackage(), platform::testing::ModuleBuildFolder(),
                                 error)) {
      error_ = "cannot write the package: " + error;
      return;
    }
    const std::string install =
        "\"" + std::string(kPackageFolder) + "\\linkinstall.exe\" /Act=In /KLP=A:On /Agt=Off /AN=\"Bench\"";
    if (RunAndWait(install, kPackageFolder) != 0) error_ = "the install failed";
  }
  // Empty when the stack is installed.
  const std::string& error() const { return error_; }

 private:
  platform::testing::ScopedMachineRoot root_;
  std::string error_;
};

// The machine and the window that both benchmarks share, made at first use:
// a process keeps the window system of the machine root it first used, so
// the programs' words reach only windows made after the switch to this root.
struct Bench {
  InstalledStack stack;
  Receiver receiver;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

// Starts the program with the run's switches and waits for the word; the
// program's end is waited for outside the timing. A run that does not post
// a word with SETUP_OK stops the benchmark.
void RunToPostedWord(benchmark::State& state, const std::string& program) {
  const Receiver& receiver = Shared().receiver;
  char handle[16];
  std::snprintf(handle, sizeof handle, "%08x", static_cast<unsigned>(platform::ui::HandleValue(receiver.get())));
  const std::string line = "\"" + program + "\" /Act=Ch /KLP=A:NC /Agt=NC /Ret=WM:" + handle + ";4c8";
  // One pass untimed, so that every timed pass finds the machine as the one before left it.
  bool warm = false;
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      RunAndWait(line, "C:\\");
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      }
      warm = true;
      state.ResumeTiming();
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string command = line;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, "C:\\", &startup, &process)) {
      state.SkipWithError("cannot start the program");
      break;
    }
    SetTimer(receiver.get(), kGiveUpTimer, kGiveUpMs, nullptr);
    MSG message;
    bool received = false;
    DWORD word = 0;
    while (!received && GetMessageA(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_TIMER) break;
      received = message.message == kResultMessage;
      word = static_cast<DWORD>(message.lParam);
    }
    state.PauseTiming();
    KillTimer(receiver.get(), kGiveUpTimer);
    WaitForSingleObject(process.hProcess, kGiveUpMs);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    state.ResumeTiming();
    if (!received) {
      state.SkipWithError("no word was posted");
      break;
    }
    if ((word & kSetupOk) == 0) {
      state.SkipWithError("the run failed");
      break;
    }
  }
}

void SetupProgramRun(benchmark::State& state) {
  const InstalledStack& stack = Shared().stack;
  if (!stack.error().empty()) {
    state.SkipWithError(stack.error().c_str());
    return;
  }
  RunToPostedWord(state, std::string(kInstalledFolder) + "\\linkinstall.exe");
}
BENCHMARK(SetupProgramRun)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();

void BareProgramBaseline(benchmark::State& state) {
  const InstalledStack& stack = Shared().stack;
  if (!stack.error().empty()) {
    state.SkipWithError(stack.error().c_str());
    return;
  }
  // Beside the installed setup program.
  const auto built = platform::testing::TestModuleBuildFolder() / "linkinstall_bare_setup";
  const auto folder = platform::HostPathFromWindowsPath(kInstalledFolder, false);
  std::error_code error;
  if (folder)
    std::filesystem::copy_file(built, *folder / built.filename(), std::filesystem::copy_options::overwrite_existing,
                               error);
  if (!folder || error) {
    state.SkipWithError("the bare program is not built");
    return;
  }
  RunToPostedWord(state, std::string(kInstalledFolder) + "\\linkinstall_bare_setup.exe");
}
BENCHMARK(BareProgramBaseline)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();

}  // namespace
