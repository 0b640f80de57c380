// Status polling beside same-run baselines:
// - the status timer's poll of an idle printer (channel open, reply ready)
//   through to the ink meters, beside the bare KLGetStatus pair, setting the
//   status text and the six meter sends;
// - PrGetStatusB among 100 printers' settings keys, beside the bare
//   KLGetStatus pair and two RegSetValueEx.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/portlibrary/port_library.h"
#include "dialog/start_window.h"
#include "dialog/status_dialog.h"
#include "platform/bench/support/benchmark_run.h"
#include "platform/framework/window.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "platform/ui/responder.h"
#include "platform/ui/window.h"

namespace {

namespace fs = std::filesystem;

// The doubled backslashes put the two characters of each escape into klapi.ini instead of a real
// line end, so the reply stays on one line of that file.
constexpr const char* kReply = "@BDC ST\\r\\nST:04;IQ:646464646464;\\f";
constexpr const char* kPrinter = "Bench Inkjet";
constexpr int kKeys = 100;

// Creates the key when it is missing. The stored size includes the terminating zero, as REG_SZ
// data should.
void SetText(HKEY root, const std::string& path, const char* name, const char* value) {
  HKEY key = nullptr;
  RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(std::strlen(value) + 1));
  RegCloseKey(key);
}

// A machine root with 100 monitored printers; the benchmark's is the last key.
struct Root {
  // The modules are installed first and loaded last, after the printer, registry keys and ini
  // files they work with are in place.
  Root() {
    platform::testing::InstallBuiltModules();
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>(kPrinter);
    info.pPortName = const_cast<LPSTR>("LPT1:");
    info.pDriverName = const_cast<LPSTR>("Bench Driver");
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    // Closing the returned handle does not remove the printer; it stays installed for the
    // benchmarks to open by name.
    ClosePrinter(AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
    SetText(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Driver\\Bench Driver", "InstallPath", "C:\\WINDOWS\\SYSTEM");
    for (int i = 0; i < kKeys; ++i) {
      char path[96], name[32];
      // Four digits give the subkeys 0000 to 0099. The last, 0099, carries kPrinter's name, so a
      // search in key order passes 99 other printers first; BM_BareGetStatusBaseline opens that
      // key by its path.
      std::snprintf(path, sizeof path, "software\\QUARN\\IVG3\\IVGData\\QNLTarget\\%04d", i);
      std::snprintf(name, sizeof name, "Printer %d", i);
      SetText(HKEY_CURRENT_USER, path, "Name", i == kKeys - 1 ? kPrinter : name);
    }
    SetText(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Profile", "Bench Model", "C:\\IVG3\\bench.ini");
    fs::create_directories(root.path() / "drive_c" / "IVG3");
    std::ofstream(root.path() / "drive_c" / "IVG3" / "bench.ini")
        << "[Bench Model]\nInkDll=\"modelink.DLL\"\nBMPDLL=\"modelbmp.DLL\"\nITEMNUM=2\nITEM001=1\nITEM012=1\n";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before KLAPI.DLL is loaded below.
    std::ofstream(platform::StateFolder() / "klapi.ini")
        << "[library]\ninitialize = 0\n[printer Bench Inkjet]\nport = LPT1:\ndevice-id = MDL:Bench Model;\n"
           "channel = 0x10010003 0x0004 1\nreply = "
        << kReply << "\n";
    statwin = LoadLibraryA("statwin.DLL");
    klapi = LoadLibraryA("KLAPI.DLL");
  }
  // The caller supplies the function type, and nothing here compares it with the export, so Entry
  // must match the library's real signature.
  template <class Entry>
  Entry Bind(HMODULE module, const char* name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  // As a member it is built before the constructor's body runs, which already needs root.path().
  platform::testing::ScopedMachineRoot root;
  HMODULE statwin = nullptr, klapi = nullptr;
};

// The benchmark library may call a benchmark function several times while it settles the iteration
// count; the static object makes the setup run once for the whole process.
Root& TheRoot() {
  static Root root;
  return root;
}

// The status timer's handler on the detailed window of an idle printer whose
// channel is open and whose reply is always ready.
void BM_StatusTimerPoll(benchmark::State& state) {
  TheRoot();
  // The responder has to be in place before StartStatusWindow opens the dialog. The measured loop
  // runs inside this callback, while the window is up, so opening and closing the window are not
  // timed.
  platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
    if (event.kind != platform::ui::ModalKind::dialog || event.template_id != 102) return;
    auto* dialog = static_cast<statwin::CStatusDialog*>(CWnd::FromHandlePermanent(event.window));
    SendMessageA(event.window, WM_TIMER, statwin::status_ids::kStatusTimer, 0);  // checks the model, opens the channel
    // With an error set before the loop, the loop below runs no iterations, and control still
    // reaches the cancel that closes the dialog.
    if (dialog->Status() != 1) state.SkipWithError("the first poll did not read the status");
    for (auto _ : state) SendMessageA(event.window, WM_TIMER, statwin::status_ids::kStatusTimer, 0);
    // Posted rather than sent, so the cancel is taken from the message queue and not handled in
    // the middle of this callback.
    PostMessageA(event.window, WM_COMMAND, IDCANCEL, 0);
  });
  statwin::StartStatusWindow(2, kPrinter, "LPT1:", "Bench Model", "C:\\IVG3\\bench.ini",
                             "C:\\WINDOWS\\SYSTEM\\modelres.DLL", 0);
  // The lambda holds a reference to this call's state, so it must not stay registered after the
  // function returns.
  platform::ui::SetResponder(nullptr);
  statwin::ReleaseTemporaryWrappers();
}
BENCHMARK(BM_StatusTimerPoll)->Unit(benchmark::kMicrosecond);

// Baseline: the KLGetStatus pair, the status text set and the six meter sends.
void BM_BarePollBaseline(benchmark::State& state) {
  Root& r = TheRoot();
  // The library supplies the ModelInkMeter window class, so it has to be loaded before the meters
  // are created.
  HMODULE ink = LoadLibraryA("modelink.DLL");
  auto open = r.Bind<KLOpenChannelProc>(r.klapi, "KLOpenChannel");
  auto get = r.Bind<KLGetStatusProc>(r.klapi, "KLGetStatus");
  r.Bind<KLInitializeProc>(r.klapi, "KLInitialize")();
  // The channel number is the one klapi.ini lists for this printer. Opening happens outside the
  // loop, so its cost is not part of the baseline.
  const int channel = open(1, kPrinter, 0x10010003);
  HWND host = CreateWindowExA(0, "static", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND text = CreateWindowExA(0, "edit", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 40, host, nullptr, nullptr, nullptr);
  HWND meters[6];
  for (int i = 0; i < 6; ++i)
    meters[i] = CreateWindowExA(0, "ModelInkMeter", "", WS_CHILD | WS_VISIBLE, 30 * i, 50, 28, 30, host, nullptr,
                                nullptr, nullptr);
  // The initialiser sets the first seven numbers, a 6 and six times 100; the other seven are zero.
  int record[14] = {6, 100, 100, 100, 100, 100, 100};
  char buffer[256];
  int flip = 0;
  for (auto _ : state) {
    DWORD size = 0;
    get(channel, nullptr, &size);
    // The first call, without a buffer, only asks for the size. The second is offered 255 of the
    // 256 bytes, which leaves one spare at the end.
    size = sizeof buffer - 1;
    benchmark::DoNotOptimize(get(channel, buffer, &size));
    // flip alternates between 1 and 0, so each iteration sets a text other than the one showing:
    // busy first, then ready, then busy again.
    SetWindowTextA(text, (flip ^= 1) ? "The printer is busy." : "The printer is ready.");
    // SendMessageA returns after the meter has handled the message, so passing the address of a
    // local array is enough.
    for (HWND meter : meters) SendMessageA(meter, WM_USER, 10, reinterpret_cast<LPARAM>(record));
  }
  // Destroying the host also destroys its children, the text and the six meters. This comes before
  // FreeLibrary because the meters' class belongs to that library.
  DestroyWindow(host);
  r.Bind<KLCloseChannelProc>(r.klapi, "KLCloseChannel")(channel);
  r.Bind<KLReleaseProc>(r.klapi, "KLRelease")();
  FreeLibrary(ink);
}
BENCHMARK(BM_BarePollBaseline)->Unit(benchmark::kMicrosecond);

using GetStatusB = int (*)(void*, int, int, int*, int*, int*, int*, const char*, const char*, int, const char*, int*);

// The background monitor's call on its open channel, the printer's key the
// last of 100.
void BM_PrGetStatusB(benchmark::State& state) {
  Root& r = TheRoot();
  auto get_status = r.Bind<GetStatusB>(r.statwin, "PrGetStatusB");
  auto open = r.Bind<KLOpenChannelProc>(r.klapi, "KLOpenChannel");
  r.Bind<KLInitializeProc>(r.klapi, "KLInitialize")();
  // The channel is opened directly through KLAPI and handed to PrGetStatusB, so the loop times
  // calls on a channel that is already open.
  const int channel = open(1, kPrinter, 0x10010003);
  int status_class = 0, status_byte = 0, sound_on = 0, item_on = 0, printing = 0;
  for (auto _ : state) {
    const int result = get_status(nullptr, 0x10010003, channel, &status_class, &status_byte, &sound_on, &item_on,
                                  kPrinter, "LPT1:", 1, "Bench Model", &printing);
    // Checking the result inside the loop turns a run with a failed call into a reported error
    // instead of a misleadingly fast time.
    if (result != 1 || printing != 1) state.SkipWithError("PrGetStatusB did not store the reply");
  }
  r.Bind<KLCloseChannelProc>(r.klapi, "KLCloseChannel")(channel);
  r.Bind<KLReleaseProc>(r.klapi, "KLRelease")();
}
BENCHMARK(BM_PrGetStatusB)->Unit(benchmark::kMicrosecond);

// Baseline: the KLGetStatus pair and two RegSetValueEx on the printer's key.
void BM_BareGetStatusBaseline(benchmark::State& state) {
  Root& r = TheRoot();
  auto open = r.Bind<KLOpenChannelProc>(r.klapi, "KLOpenChannel");
  auto get = r.Bind<KLGetStatusProc>(r.klapi, "KLGetStatus");
  r.Bind<KLInitializeProc>(r.klapi, "KLInitialize")();
  const int channel = open(1, kPrinter, 0x10010003);
  HKEY key = nullptr;
  // Subkey 0099 is the one Root gave kPrinter's name. It is opened once, before the loop, so the
  // baseline contains the two value writes but no key lookup or opening.
  RegOpenKeyExA(HKEY_CURRENT_USER, "software\\QUARN\\IVG3\\IVGData\\QNLTarget\\0099", 0, KEY_ALL_ACCESS, &key);
  char buffer[256];
  for (auto _ : state) {
    DWORD size = 0;
    get(channel, nullptr, &size);
    size = sizeof buffer - 1;
    // The return value is used as the length of the reply and becomes the size of the stored
    // "Status" value.
    const int length = get(channel, buffer, &size);
    RegSetValueExA(key, "Status", 0, REG_BINARY, reinterpret_cast<const BYTE*>(buffer), static_cast<DWORD>(length));
    const DWORD com_status = 1;
    RegSetValueExA(key, "ComStatus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&com_status), sizeof com_status);
  }
  RegCloseKey(key);
  r.Bind<KLCloseChannelProc>(r.klapi, "KLCloseChannel")(channel);
  r.Bind<KLReleaseProc>(r.klapi, "KLRelease")();
}
BENCHMARK(BM_BareGetStatusBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(argc, argv); }
