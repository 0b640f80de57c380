// The dispatcher's two paths beside same-run baselines:
// - a second PrnPopupDetail for a printer whose detailed window is open in
//   another process (raised and told: 2 at once), beside three bare sends to
//   that window from here;
// - PrnPopupDetail to the visible window, beside PrStartIVG_D called directly,
//   each measured from the call to the window's first idle moment.
// The real statwin, KLAPI's simulated printer and the model's stand-ins are
// installed in the benchmark's own machine root.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/modules.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "platform/ui/responder.h"
#include "platform/ui/window.h"
#include "statusfix.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using WindowExport = int (*)(const char*, const char*, const char*);
using StartWindow = int (*)(const char*, const char*, const char*, const char*, const char*);

constexpr const char* kPrinter = "Bench Inkjet";
constexpr const char* kOwnPrinter = "Bench Inkjet Two";  // the window this process opens itself
constexpr const char* kPort = "LPT1:";
constexpr const char* kModel = "Bench Model";
constexpr const char* kTitle = "Printer status : Bench Inkjet";
constexpr const char* kProfile = "C:\\IVG3\\bench.ini";
constexpr const char* kLanguage = "C:\\WINDOWS\\SYSTEM\\modelres.DLL";

template <typename Entry>
Entry Bind(HMODULE module, const char* name) {
  return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The bench printer, its model and settings key, and the libraries under the
// names the profiles give them; done once per process (the child too).
void MakeMachine() {
  platform::testing::InstallBuiltModules();
  const fs::path system = platform::MachineRoot() / "drive_c" / "windows" / "system";
  for (const char* name : {"statwin", "modelres", "modelink", "modelbmp", "vigilres"}) {
    std::error_code exists;
    fs::create_symlink(platform::testing::ModuleBuildFolder() / (std::string(name) + ".so"),
                       system / (std::string(name) + ".DLL"), exists);
  }
  statusfix::ModelProfile profile;
  profile.model = kModel;
  profile.profile_path = kProfile;
  profile.driver = "Bench Driver";
  profile.keys = {{"PrnDll", "statwin.DLL"}, {"InkDll", "modelink.DLL"}, {"BMPDLL", "modelbmp.DLL"}, {"ITEMNUM", "0"}};
  profile.languages = {{"English", "09,01", "modelres.DLL"}};
  profile.install_path = "C:\\WINDOWS\\SYSTEM";
  std::string error, path;
  statusfix::WriteModel(profile, error);
  statusfix::WriteSettings({kPrinter, "", {}, {}}, path, error);
  statusfix::WriteSettings({kOwnPrinter, "", {}, {}}, path, error);
  std::ofstream(system / "vigilhub.INI") << "[Language]\r\nEnglish=09,01\r\n\r\n[English]\r\nResDll=vigilres.DLL\r\n";
  for (const char* printer : {kPrinter, kOwnPrinter}) {
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>(printer);
    info.pPortName = const_cast<LPSTR>(kPort);
    info.pDriverName = const_cast<LPSTR>("Bench Driver");
    info.pPrintProcessor = const_cast<LPSTR>("WinPrint");
    ClosePrinter(AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
  }
  std::ofstream(platform::StateFolder() / "klapi.ini")
      << "[library]\ninitialize = 0\n[printer Bench Inkjet]\nport = LPT1:\nchannel = 0x10010003 0x0004 1\n"
         "device-id = MFG:QUARN;MDL:Bench Model;\nreply = @BDC ST\\r\\nST:04;\\f\n";
  // Folders and files as an installation leaves them: last changed long before
  // the run (the linked modules are left alone).
  const auto installed = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const fs::path drive = platform::MachineRoot() / "drive_c";
  for (const auto& entry : fs::recursive_directory_iterator(drive))
    if (entry.is_directory() || (entry.is_regular_file() && !entry.is_symlink()))
      fs::last_write_time(entry.path(), installed);
  fs::last_write_time(drive, installed);
}

struct Machine {
  Machine() {
    MakeMachine();
    hub = LoadLibraryA("vigilhub.DLL");
    statwin = LoadLibraryA("C:\\WINDOWS\\SYSTEM\\statwin.DLL");
    detail = Bind<WindowExport>(hub, "PrnPopupDetail");
    start = Bind<StartWindow>(statwin, "PrStartIVG_D");
  }
  HMODULE hub = nullptr, statwin = nullptr;
  WindowExport detail = nullptr;
  StartWindow start = nullptr;
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// The detailed window of another process, opened through vigilhub.
INKHOST_CHILD_MAIN(open_detail) {
  HMODULE hub = LoadLibraryA("vigilhub.DLL");
  auto detail = Bind<WindowExport>(hub, "PrnPopupDetail");
  return detail != nullptr ? detail(kPrinter, kPort, kModel) : 100;
}

// The other process's window, opened once for the benchmarks that need it;
// the child is ended with the benchmark program.
HWND OtherProcessWindow() {
  static std::unique_ptr<platform::testing::ChildProcess> owner;
  HWND window = FindWindowA(nullptr, kTitle);
  if (window != nullptr) return window;
  TheMachine();
  owner = std::make_unique<platform::testing::ChildProcess>("open_detail");
  for (int i = 0; i < 2000 && window == nullptr; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    window = FindWindowA(nullptr, kTitle);
  }
  return window;
}

void BM_SecondPopupDetailFromAnotherProcess(benchmark::State& state) {
  Machine& machine = TheMachine();
  HWND window = OtherProcessWindow();
  if (window == nullptr) return state.SkipWithError("the other process's window did not open");
  for (auto _ : state) {
    const int result = machine.detail(kPrinter, kPort, kModel);
    if (result != 2) return state.SkipWithError("the open window was not raised");
  }
}
BENCHMARK(BM_SecondPopupDetailFromAnotherProcess)->Unit(benchmark::kMicrosecond);

// Baseline: three bare sends to the same window of the other process.
void BM_ThreeCrossProcessSendsBaseline(benchmark::State& state) {
  HWND window = OtherProcessWindow();
  if (window == nullptr) return state.SkipWithError("the other process's window did not open");
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(SendMessageA(window, WM_NULL, 0, 0));
  }
}
BENCHMARK(BM_ThreeCrossProcessSendsBaseline)->Unit(benchmark::kMicrosecond);

// From the call until the window's first idle moment, where it is closed.
template <typename Call>
void MeasureToVisibleWindow(benchmark::State& state, Call call) {
  Clock::time_point began;
  double seconds = 0;
  bool shown = false;
  platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
    if (event.kind == platform::ui::ModalKind::message_box) event.Answer(IDOK);
    if (event.kind != platform::ui::ModalKind::dialog || event.template_id != 102) return;
    seconds = std::chrono::duration<double>(Clock::now() - began).count();
    shown = true;
    PostMessageA(event.window, WM_COMMAND, IDCANCEL, 0);
  });
  for (auto _ : state) {
    shown = false;
    began = Clock::now();
    call();
    if (!shown) {
      state.SkipWithError("the window did not show");
      break;
    }
    state.SetIterationTime(seconds);
  }
  platform::ui::SetResponder(nullptr);
}

void BM_PopupDetailToVisibleWindow(benchmark::State& state) {
  Machine& machine = TheMachine();
  // This process's own printer, so the other process's window is not in the way.
  MeasureToVisibleWindow(state, [&] { machine.detail(kOwnPrinter, kPort, kModel); });
}
BENCHMARK(BM_PopupDetailToVisibleWindow)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Baseline: PrStartIVG_D called directly with what vigilhub would pass.
void BM_StartIVGDirectlyBaseline(benchmark::State& state) {
  Machine& machine = TheMachine();
  MeasureToVisibleWindow(state, [&] { machine.start(kOwnPrinter, kPort, kModel, kProfile, kLanguage); });
}
BENCHMARK(BM_StartIVGDirectlyBaseline)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
