/*
 * Closes windows of other processes by two independent routes: a repeated search by class until
 * none is found or time runs out, and a window handle read from a named shared mapping.
 */
#include "window_closing.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/file_mapping.h"
#include "platform/threads.h"
#include "platform/clock.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "status/common/owned_handle.h"

namespace vigilctl {

namespace {

constexpr DWORD kWaitStepMs = 500;
constexpr UINT kSendTimeoutMs = 5000;
// Tested only before a send or sleep, so a send begun just under 10 s can stretch the whole to
// nearly 15 s.
constexpr DWORD kCloseBoundMs = 10000;

}  // namespace

int CloseWindowsOfClass(LPCSTR window_class) {
  const DWORD started = GetTickCount();
  HWND previous = nullptr;
  for (;;) {
    HWND window = FindWindowA(window_class, nullptr);
    if (window == nullptr) break;
    // A window that never closes must not keep the program forever.
    if (GetTickCount() - started >= kCloseBoundMs) break;
    // Still open after its WM_CLOSE: wait and search again without sending a second one.
    if (window == previous) {
      Sleep(kWaitStepMs);
      continue;
    }
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &result);
    previous = window;
  }
  return 1;
}

int ClosePrintingMarkerWindow(LPCSTR printer, LPCSTR port) {
  std::string name = std::string("Q_IVGS_") + (printer != nullptr && printer[0] != '\0' ? printer : port ? port : "");
  // Windows reserves the backslash in mapping names for namespace prefixes; \\srv\Ink gives
  // Q_IVGS_//srv/Ink.
  for (char& c : name)
    if (c == '\\') c = '/';
  status::OwnedHandle mapping(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
  if (!mapping.valid()) return 0;
  void* view = MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (view == nullptr) return 0;
  std::uint32_t first = 0;
  std::memcpy(&first, view, sizeof first);
  UnmapViewOfFile(view);
  if (first == 0) return 0;
  SendMessageA(platform::ui::WindowHandle(first), WM_CLOSE, 0, 0);
  return 1;
}

}  // namespace vigilctl
