// The status window's hot paths beside same-run baselines:
// - the detailed window from PrStartIVG_D to its first visible moment, beside
//   creating and showing template 102 bare;
// - one animation step of a 109 x 86 256-colour frame (timer, repaint, the
//   bitmap found, checked and drawn), beside SetDIBitsToDevice of the same bits;
// - SetTextEllipsis of 1,000 characters 10 % too wide, beside one measurement
//   of the whole text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "controls/ellipsis_static.h"
#include "picture/bmp256_ctrl.h"
#include "picture/packed_dib.h"
#include "platform/bench/support/benchmark_run.h"
#include "platform/framework/module_state.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/gdi.h"
#include "platform/ui/messages.h"
#include "platform/ui/responder.h"
#include "platform/ui/window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Creates the key if needed and stores the text with its terminating zero counted in the size.
void SetText(HKEY root, const char* path, const char* name, const char* value) {
  HKEY key = nullptr;
  RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(std::strlen(value) + 1));
  RegCloseKey(key);
}

// A machine root with the demo model's printer, profile and libraries.
struct Root {
  // Later steps build on earlier ones: the built modules are installed, then the printer, registry
  // and files are set up, then file times are put back, and the libraries are loaded last.
  Root() {
    platform::testing::InstallBuiltModules();
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>("Bench Inkjet");
    info.pPortName = const_cast<LPSTR>("LPT1:");
    info.pDriverName = const_cast<LPSTR>("Bench Driver");
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    ClosePrinter(AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
    SetText(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Driver\\Bench Driver", "InstallPath", "C:\\WINDOWS\\SYSTEM");
    SetText(HKEY_CURRENT_USER, "software\\QUARN\\IVG3\\IVGData\\QNLTarget\\0001", "Name", "Bench Inkjet");
    fs::create_directories(root.path() / "drive_c" / "IVG3");
    // The model's profile as an installation leaves it, with its language
    // section (sounds and the tips' help file).
    std::ofstream(root.path() / "drive_c" / "IVG3" / "bench.ini")
        << "[Bench Model]\nDRVNAME=Bench Driver\nInkDll=\"modelink.DLL\"\nBMPDLL=\"modelbmp.DLL\"\n"
        << "[Language]\nEnglish=09,01\n[English]\nResDll=\"modelres.DLL\"\nDADIRADI=bench.hlp\n"
        << "WVV010=ink.wav\nWVV011=paper.wav\nWVV014=error.wav\n";
    // This links the model name to the ini file written above; BM_StartDetailedWindow passes the
    // same path.
    SetText(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Profile", "Bench Model", "C:\\IVG3\\bench.ini");
    std::ofstream(platform::StateFolder() / "klapi.ini")
        << "[library]\ninitialize = 0\n[printer Bench Inkjet]\nport = LPT1:\nchannel = 0x10010003 0x0004 1\n";
    // The language library under the name the profile gives, where the language section looks for it.
    fs::copy_file(platform::testing::ModuleBuildFolder() / "modelres.so", platform::SystemFolder() / "modelres.DLL",
                  fs::copy_options::overwrite_existing);
    // Folders and files as an installation leaves them: last changed long before
    // the run (the linked modules are left alone).
    const auto installed = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // This has to follow the last file written, since a later write would bring back a fresh time.
    // Symbolic links to files are left out because setting the time through a link would change
    // the file it points to.
    for (const auto& entry : fs::recursive_directory_iterator(root.path() / "drive_c"))
      if (entry.is_directory() || (entry.is_regular_file() && !entry.is_symlink()))
        fs::last_write_time(entry.path(), installed);
    // The recursive iterator visits what lies below drive_c but not the folder itself, so it is
    // set separately.
    fs::last_write_time(root.path() / "drive_c", installed);
    // The handles are kept for the life of the process, so later loads of these libraries inside a
    // benchmark find them already in memory.
    statwin = LoadLibraryA("statwin.DLL");
    language = LoadLibraryA("modelres.DLL");
    pictures = LoadLibraryA("modelbmp.DLL");
    ink = LoadLibraryA("modelink.DLL");
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.lpszClassName = "BenchHost";
    RegisterClassA(&window_class);
    // The host is visible because child windows of a hidden parent get no paint messages, and the
    // drawing benchmarks place their windows in it.
    host = CreateWindowExA(0, "BenchHost", "host", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr, nullptr,
                           nullptr);
  }
  platform::testing::ScopedMachineRoot root;
  HMODULE statwin = nullptr, language = nullptr, pictures = nullptr, ink = nullptr;
  HWND host = nullptr;
};

// Built at the first call and shared by the benchmarks, so none of them pays for the setup in its
// measured loop.
Root& TheRoot() {
  static Root root;
  return root;
}

using StartWindow = int (*)(const char*, const char*, const char*, const char*, const char*);

// The clock starts just before PrStartIVG_D and stops when the responder is told of dialog 102.
// Closing the window and returning from the call are left out, which is why the benchmark reports
// its own time instead of the loop's.
void BM_StartDetailedWindow(benchmark::State& state) {
  Root& r = TheRoot();
  auto start = reinterpret_cast<StartWindow>(reinterpret_cast<void*>(GetProcAddress(r.statwin, "PrStartIVG_D")));
  Clock::time_point began;
  double seconds = 0;
  platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
    if (event.kind != platform::ui::ModalKind::dialog || event.template_id != 102) return;
    // The time is taken before anything else in the callback, so posting the cancel is not
    // counted.
    seconds = std::chrono::duration<double>(Clock::now() - began).count();
    PostMessageA(event.window, WM_COMMAND, IDCANCEL, 0);
  });
  for (auto _ : state) {
    began = Clock::now();
    start("Bench Inkjet", "LPT1:", "Bench Model", "C:\\IVG3\\bench.ini", "C:\\WINDOWS\\SYSTEM\\modelres.DLL");
    state.SetIterationTime(seconds);
  }
  // The lambda refers to began and seconds on this stack frame, so it is removed before they go
  // out of scope.
  platform::ui::SetResponder(nullptr);
}
BENCHMARK(BM_StartDetailedWindow)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Returning TRUE for WM_INITDIALOG lets the system set the default focus; zero for other messages
// leaves them to the default dialog handling.
INT_PTR CALLBACK BareProcedure(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Baseline: template 102 created and shown bare (the ink library loaded, as
// its meters need their class).
void BM_BareTemplate102(benchmark::State& state) {
  Root& r = TheRoot();
  for (auto _ : state) {
    const auto began = Clock::now();
    // A modeless dialog returns control as soon as it is created, so no responder or message loop
    // is needed here.
    HWND dialog = CreateDialogParamA(r.language, MAKEINTRESOURCEA(102), nullptr, BareProcedure, 0);
    ShowWindow(dialog, SW_SHOW);
    // Sends the pending paint message at once. Without it the painting would wait in the queue and
    // fall outside the measured time.
    UpdateWindow(dialog);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
    // Runs after the time has been recorded, so destroying the dialog is not counted.
    DestroyWindow(dialog);
  }
}
BENCHMARK(BM_BareTemplate102)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The timer message is sent by hand, so an iteration measures the work of one step and not the
// wait for a timer to expire.
void BM_AnimationStep(benchmark::State& state) {
  Root& r = TheRoot();
  HWND window = CreateWindowExA(0, "static", "", WS_CHILD | WS_VISIBLE, 5, 5, 109, 86, r.host, nullptr, nullptr,
                                nullptr);
  statwin::CBmp256Ctrl control;
  control.SubclassWindow(window);
  control.SetModule(r.pictures);
  control.SetSize(109, 86);
  // Two frames give the animation something to step between; the baseline below draws the first of
  // them, 526.
  const UINT frames[] = {526, 527};
  control.SetFrames(2, frames);
  for (auto _ : state) {
    SendMessageA(window, WM_TIMER, statwin::CBmp256Ctrl::kAnimationTimer, 0);
    // Forces the repaint within the same iteration; left in the queue, the repaints of many steps
    // would merge into one.
    UpdateWindow(window);
  }
  control.StopAnimation();
  // The control is detached while the window still exists, and only then is the window destroyed.
  control.UnsubclassWindow();
  DestroyWindow(window);
}
BENCHMARK(BM_AnimationStep)->Unit(benchmark::kMicrosecond);

void BM_SetDIBitsToDeviceBaseline(benchmark::State& state) {
  Root& r = TheRoot();
  HWND window = CreateWindowExA(0, "static", "", WS_CHILD | WS_VISIBLE, 5, 5, 109, 86, r.host, nullptr, nullptr,
                                nullptr);
  // The bitmap is found and parsed once before the loop, so the baseline times the drawing alone,
  // while BM_AnimationStep includes finding and checking its frame.
  HRSRC found = FindResourceA(r.pictures, MAKEINTRESOURCEA(526), RT_BITMAP);
  const void* bytes = LockResource(LoadResource(r.pictures, found));
  auto dib = statwin::ReadPackedDib(bytes, SizeofResource(r.pictures, found));
  for (auto _ : state) {
    HDC dc = GetDC(window);
    SetDIBitsToDevice(dc, 0, 0, 109, 86, 0, 0, 0, 86, dib->bits, dib->Info(), DIB_RGB_COLORS);
    ReleaseDC(window, dc);
  }
  DestroyWindow(window);
}
BENCHMARK(BM_SetDIBitsToDeviceBaseline)->Unit(benchmark::kMicrosecond);

// Adds whole entries until the text reaches 1000 characters, then cuts it to exactly that. Entries
// 0 to 9 have 13 characters and later ones 14, so 73 entries give 130 + 63 * 14 = 1012, and the
// last 12 are dropped.
std::string LongText() {
  std::string text;
  for (int i = 0; text.size() < 1000; ++i) text += "Ink level " + std::to_string(i) + "; ";
  return text.substr(0, 1000);
}

void BM_SetTextEllipsis(benchmark::State& state) {
  Root& r = TheRoot();
  const std::string text = LongText();
  HDC dc = GetDC(r.host);
  SIZE whole{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &whole);
  ReleaseDC(r.host, dc);
  // Dividing by 1.1 makes the text 10 % wider than the window: a text of 6600 pixels gets a window
  // of about 6000, so it has to be shortened.
  HWND window = CreateWindowExA(0, "static", "", WS_CHILD | WS_VISIBLE, 0, 0, static_cast<int>(whole.cx / 1.1), 16,
                                r.host, nullptr, nullptr, nullptr);
  statwin::CEllipsisStatic control;
  control.SubclassWindow(window);
  for (auto _ : state) control.SetTextEllipsis(text.c_str());
  control.UnsubclassWindow();
  DestroyWindow(window);
}
BENCHMARK(BM_SetTextEllipsis)->Unit(benchmark::kMicrosecond);

void BM_MeasureWholeTextBaseline(benchmark::State& state) {
  Root& r = TheRoot();
  const std::string text = LongText();
  // The device context is fetched once, outside the loop, so that only the measurement is timed.
  HDC dc = GetDC(r.host);
  for (auto _ : state) {
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    benchmark::DoNotOptimize(size);
  }
  ReleaseDC(r.host, dc);
}
BENCHMARK(BM_MeasureWholeTextBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(argc, argv); }
