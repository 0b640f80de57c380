// A model's status-window library (and preferences library) for the
// dispatcher's tests. Each entry logs its call to state/hubwin.log, shows a
// top-level window titled after the printer, stores the window in the
// printer's slot as statwin (type 1) and vigilprefs (type 0) do, logs every
// command and user message the window gets, and returns when the window has
// closed: 0x41 detailed, 0x42 simple, 0x44 progress, 0x40 preferences. With
// the file state/hubwin-close-at-once the window closes as soon as it shows.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/exports.h"
#include "platform/handle_table.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "status/common/window_table.h"

namespace {

constexpr const char* kClassName = "HubTestWindow";

// The file is opened for appending and closed again on each call, so several processes can share
// one log. The process id up to the first blank is what HubWindowEvents uses to tell them apart.
void Log(const std::string& line) {
  std::ofstream(platform::StateFolder() / "hubwin.log", std::ios::app)
      << GetCurrentProcessId() << ' ' << line << '\n';
}

// Building a std::string from a null pointer is undefined, and the marker keeps null apart from an
// empty string in the log.
std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_COMMAND lies below WM_USER and so needs its own test. These messages end here and never
  // reach DefWindowProcA.
  if (message == WM_COMMAND || message >= WM_USER) {
    Log("message " + std::to_string(message) + ' ' + std::to_string(wparam) + ' ' + std::to_string(lparam));
    return 0;
  }
  if (message == WM_CLOSE) {
    char title[300] = {};
    // The title has to be read before DestroyWindow, while the handle is still valid.
    GetWindowTextA(window, title, sizeof title);
    Log(std::string("close ") + title);
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    // DestroyWindow brings WM_DESTROY here, and the quit message ends the loop in RunWindow.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// Blocks until the window has closed, then returns 0; -1 means that no window could be created.
// The slot is not cleared here: RunTrayWindow removes its own entry afterwards.
int RunWindow(const char* printer, const char* port, int slot_type, const char* title_kind) {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = WindowProcedure;
  window_class.lpszClassName = kClassName;
  RegisterClassA(&window_class);
  const std::string title = std::string(title_kind) + ' ' + Text(printer);
  HWND window = CreateWindowExA(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                                nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return -1;
  // A slot holds 32 bits, so the handle is cut to a DWORD; SlotValue reads the same four bytes
  // back.
  const DWORD value = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(window));
  const int stored = status::IvgMapSetWindow(printer, port, value, slot_type);
  // Logged only after the slot is written, so a test that has seen this line can read the slot at
  // once. ShownWindow parses the number after `shown `.
  Log("shown " + std::to_string(value) + " stored " + std::to_string(stored));
  std::error_code ignored;
  // The close is posted, not sent: it waits in the queue until the loop below runs and then takes
  // the same path as a later close.
  if (std::filesystem::exists(platform::StateFolder() / "hubwin-close-at-once", ignored))
    PostMessageA(window, WM_CLOSE, 0, 0);
  MSG message{};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  Log("closed");
  return 0;
}

// `kind` goes into both the log line and the window title, for example `detail Hub Printer`. The
// detailed, simple and progress windows all use the slot kSlotDetailed, so for one printer the
// last one opened holds it.
int StartWindow(const char* kind, int result, const char* printer, const char* port, const char* model,
                const char* profile, const char* resources, int job) {
  Log(std::string("open ") + kind + " printer=" + Text(printer) + " port=" + Text(port) + " model=" + Text(model) +
      " profile=" + Text(profile) + " resources=" + Text(resources) + " job=" + std::to_string(job));
  return RunWindow(printer, port, status::kSlotDetailed, kind) == 0 ? result : -1;
}

int PrStartIVG_D(const char* printer, const char* port, const char* model, const char* profile,
                 const char* resources) {
  return StartWindow("detail", 0x41, printer, port, model, profile, resources, 0);
}

int PrStartIVG_S(const char* printer, const char* port, const char* model, const char* profile,
                 const char* resources) {
  return StartWindow("simple", 0x42, printer, port, model, profile, resources, 0);
}

int PrStartIVG_PM(const char* printer, const char* port, const char* model, const char* profile,
                  const char* resources, int job) {
  return StartWindow("progress", 0x44, printer, port, model, profile, resources, job);
}

// The model comes before the port here, the reverse of the PrStartIVG entries.
int InkvigilSetting(const char* printer, const char* model, const char* port, const char* resources,
                    const char* statwin) {
  Log("open preferences printer=" + Text(printer) + " model=" + Text(model) + " port=" + Text(port) +
      " resources=" + Text(resources) + " statwin=" + Text(statwin));
  return RunWindow(printer, port, status::kSlotPreferences, "preferences") == 0 ? 0x40 : -1;
}

int SetRegDefaultValue(const char*, const char*, const char*) { return 0; }

// The task-bar icon's window of a printer, as trayvigil registers it (type 3).
int RunTrayWindow(const char* printer, const char* port) {
  // The printer name must not be null, since its first character is read below. The table handle
  // from the registration is needed for the removal and is therefore closed last.
  DWORD existing = 0;
  HANDLE table = nullptr;
  if (status::IvgMapRegisterWindow(printer, port, status::kSlotTray, status::kSlotReserved, existing, table) != 0)
    return -1;
  const int result = RunWindow(printer, port, status::kSlotTray, "tray");
  status::IvgMapRemoveWindow(table, printer, port, status::kSlotTray, printer[0] == '\0' ? 1 : 0);
  CloseHandle(table);
  return result;
}

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(7, PrStartIVG_D), PLATFORM_EXPORT(8, PrStartIVG_PM),
                      PLATFORM_EXPORT(9, PrStartIVG_S), PLATFORM_EXPORT(10, SetRegDefaultValue),
                      PLATFORM_EXPORT(11, InkvigilSetting), PLATFORM_EXPORT(12, RunTrayWindow));
