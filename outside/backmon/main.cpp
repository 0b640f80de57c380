// backmon: the stand-in for the outside background monitor "backmon.EXE",
// which runs while a job prints.
//   backmon PRINTER PORT MODEL --statwin PATH [--interval MS] [--report-failure] [--comstatus 3]
// It shows a hidden window of the class "IVG3SBackMon03WClass", makes the
// printing marker "Q_IVGS_" + printer holding that window, loads statwin by
// path and asks it for the printer's status every interval (1000 ms unless
// given), logging each step to state/backmon.log; it ends on WM_CLOSE.
#include <cstdio>
#include <string>
#include <vector>

#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "monitor_options.h"
#include "platform/last_error.h"
#include "platform/processes.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "printing_marker.h"
#include "status_monitor.h"

namespace {

constexpr const char* kTool = "backmon";
constexpr const char* kUsage =
    "backmon PRINTER PORT MODEL --statwin PATH [--interval MS] [--report-failure] [--comstatus 3]";
constexpr const char* kWindowClass = "IVG3SBackMon03WClass";
constexpr UINT_PTR kStatusTimer = 1;

// Messages arrive here already while CreateWindowExA runs, before Run has stored the monitor in
// GWLP_USERDATA, hence the null check in the timer case.
LRESULT CALLBACK MonitorProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      if (auto* monitor = reinterpret_cast<backmon::StatusMonitor*>(GetWindowLongPtrA(window, GWLP_USERDATA));
          wparam == kStatusTimer && monitor != nullptr) {
        monitor->Tick();
      }
      return 0;
    case WM_CLOSE:
      backmon::MonitorLog("WM_CLOSE");
      // DestroyWindow sends WM_DESTROY before it returns; that posts WM_QUIT, which makes
      // GetMessageA in Run return 0 and ends the loop.
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

// The order matters: the library is loaded first, so that a bad path fails before there is a
// window or marker, and the window must exist before the marker, which holds its handle.
int Run(const backmon::MonitorOptions& options) {
  backmon::StatusMonitor monitor(options);
  std::string error;
  if (!monitor.Load(error)) return toolsupport::Fail(kTool, error);

  WNDCLASSA window_class{};
  window_class.lpfnWndProc = MonitorProcedure;
  window_class.lpszClassName = kWindowClass;
  if (RegisterClassA(&window_class) == 0)
    return toolsupport::Fail(kTool, "cannot register the window class: " + toolsupport::ErrorWords(GetLastError()));
  // Without WS_VISIBLE and without a ShowWindow call the window stays hidden; it serves to be
  // found and to receive messages.
  HWND window = CreateWindowExA(0, kWindowClass, "backmon", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                nullptr);
  if (window == nullptr)
    return toolsupport::Fail(kTool, "cannot create the window: " + toolsupport::ErrorWords(GetLastError()));
  // Window handles carry only 32 significant bits on 64-bit Windows too, so the cut to a DWORD
  // loses nothing.
  const DWORD window_value = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(window));
  const std::string marker_name = backmon::MarkerName(options.printer, options.port);
  // Lives until Run returns, so the marker stands for the whole message loop. Being declared after
  // `monitor`, it is destroyed first, before the monitor closes its channel and unloads the
  // library.
  backmon::PrintingMarker marker(marker_name, window_value);
  if (!marker.made()) {
    DestroyWindow(window);
    return toolsupport::Fail(kTool, "cannot make the printing marker " + marker_name + ": " +
                                        toolsupport::ErrorWords(GetLastError()));
  }
  char started[64];
  std::snprintf(started, sizeof started, "window %08X", static_cast<unsigned>(window_value));
  backmon::MonitorLog("start " + marker_name + ' ' + started);

  // The window holds a bare pointer to a local of Run. It stays valid because messages are
  // dispatched only by the loop below, inside Run.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&monitor));
  SetTimer(window, kStatusTimer, options.interval_ms, nullptr);
  // The first WM_TIMER comes only after a full interval, so the first status is asked for here:
  // with 1000 ms, at the start and then about every second.
  monitor.Tick();
  // GetMessageA gives 0 for WM_QUIT and -1 on an error; the test for more than 0 ends the loop on
  // both.
  MSG message{};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  backmon::MonitorLog("end");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
  if (argc < 2) return toolsupport::Usage(kUsage);
  return toolsupport::RunTool(kTool, [&] {
    if (!toolsupport::MachineRootServes(kTool, toolsupport::kNeedsMachine)) return 1;
    // The check of argc above guarantees that argv + 1 does not lie beyond argv + argc.
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = backmon::ParseMonitorOptions(args, error);
    if (!options) return toolsupport::Fail(kTool, error + "\nusage: " + kUsage);
    return Run(*options);
  });
}
