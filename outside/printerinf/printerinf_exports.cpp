// The printer-information library stand-in: QNOpenPrinterInf fills the new
// configuration record from the printer's section of the machine's
// state/printerinf.ini and returns that section's "Result" (0 when absent):
//
//   [Demo Printer]
//   Result=1
//   IDEnable=1  IDCount=2  ID=3,5  SIMMEnable=1  SIMM=16  OptionEnable=1  Option=1
//   Window=1        shows a window and waits for the event "printerinf go <printer>"
//                   (at most 30 s) before answering
//   Hold=100        works that many milliseconds under the mutex "printerinf busy
//                   <printer>"; a call that finds it taken notes "Overlap=1"
//
// Each call is noted in state/printerinf-calls.ini, section = printer: the
// arguments and the previous record as hexadecimal bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/exports.h"
#include "platform/machine_root.h"
#include "platform/profile.h"
#include "platform/sync.h"
#include "platform/ui/user.h"

namespace {

constexpr std::size_t kRecordSize = 48;

int value_of(const std::string& printer, const char* key) {
  auto text = platform::ReadProfileValue(platform::StateFolder() / "printerinf.ini", printer, key);
  return text ? std::atoi(text->c_str()) : 0;
}

void note(const std::string& printer, const char* key, const std::string& value) {
  platform::WriteProfileValue(platform::StateFolder() / "printerinf-calls.ini", printer, key, &value);
}

std::string hex(const BYTE* bytes, std::size_t size) {
  std::string text;
  char pair[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

// A window the user would see while the printer is asked, until the test lets go.
void show_window_and_wait(const std::string& printer) {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.lpszClassName = "PrinterInfWindow";
  RegisterClassA(&window_class);
  std::string title = "Printer information: " + printer;
  HWND window = CreateWindowExA(0, "PrinterInfWindow", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                300, 120, nullptr, nullptr, nullptr, nullptr);
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, ("printerinf go " + printer).c_str());
  for (int waited = 0; go && waited < 30000; waited += 20) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    if (WaitForSingleObject(go, 20) == WAIT_OBJECT_0) break;
  }
  if (go) CloseHandle(go);
  if (window) DestroyWindow(window);
}

}  // namespace

extern "C" int QNOpenPrinterInf(LPCSTR printer, LPCSTR m, LPCSTR o, const void* previous, void* record, int d,
                                int f) {
  if (!printer || !record) return 0;
  const std::string name = printer;
  note(name, "M", m ? m : "");
  note(name, "O", o ? o : "");
  note(name, "D", std::to_string(d));
  note(name, "F", std::to_string(f));
  note(name, "Previous", previous ? hex(static_cast<const BYTE*>(previous), kRecordSize) : "");
  {
    auto calls = platform::ReadProfileValue(platform::StateFolder() / "printerinf-calls.ini", name, "Calls");
    note(name, "Calls", std::to_string((calls ? std::atoi(calls->c_str()) : 0) + 1));
  }
  if (value_of(name, "Window")) show_window_and_wait(name);
  if (int hold = value_of(name, "Hold")) {
    HANDLE busy = CreateMutexA(nullptr, FALSE, ("printerinf busy " + name).c_str());
    if (busy && WaitForSingleObject(busy, 0) == WAIT_TIMEOUT) {
      note(name, "Overlap", "1");
    } else if (busy) {
      Sleep(static_cast<DWORD>(hold));
      ReleaseMutex(busy);
    }
    if (busy) CloseHandle(busy);
  }

  auto* out = static_cast<BYTE*>(record);
  const char* fields[] = {"IDEnable", "IDCount"};
  platform::store_le32(out, static_cast<std::uint32_t>(value_of(name, fields[0])));
  platform::store_le32(out + 4, static_cast<std::uint32_t>(value_of(name, fields[1])));
  auto ids = platform::ReadProfileValue(platform::StateFolder() / "printerinf.ini", name, "ID");
  std::string list = ids ? *ids : "";
  for (int i = 0, start = 0; i < 6; ++i) {
    int value = 0;
    if (start < static_cast<int>(list.size())) {
      value = std::atoi(list.c_str() + start);
      std::size_t comma = list.find(',', static_cast<std::size_t>(start));
      start = comma == std::string::npos ? static_cast<int>(list.size()) : static_cast<int>(comma) + 1;
    }
    platform::store_le32(out + 8 + 4 * i, static_cast<std::uint32_t>(value));
  }
  platform::store_le32(out + 32, static_cast<std::uint32_t>(value_of(name, "SIMMEnable")));
  platform::store_le32(out + 36, static_cast<std::uint32_t>(value_of(name, "SIMM")));
  platform::store_le32(out + 40, static_cast<std::uint32_t>(value_of(name, "OptionEnable")));
  platform::store_le32(out + 44, static_cast<std::uint32_t>(value_of(name, "Option")));
  return value_of(name, "Result");
}

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, QNOpenPrinterInf));
