// The baselines of the status programs' benchmarks: a program that creates
// one hidden window, adds one task-bar icon for it and waits for WM_CLOSE;
// with "--exit" it ends at once (a bare process start); with "--window TITLE"
// it shows one window with that title and waits for WM_CLOSE.
#include <cstring>

#include "platform/ui/messages.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"

namespace {

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--exit") == 0) return 0;
  WNDCLASSA window_class{0, Procedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "BareTrayWindow"};
  RegisterClassA(&window_class);
  if (argc > 2 && std::strcmp(argv[1], "--window") == 0) {
    HWND shown = CreateWindowExA(0, "BareTrayWindow", argv[2], WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr);
    if (!shown) return 1;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    return 0;
  }
  HWND window = CreateWindowExA(0, "BareTrayWindow", "bare", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
  NOTIFYICONDATA notify{};
  notify.cbSize = kNotifyIconDataFirstSize;
  notify.hWnd = window;
  notify.uFlags = NIF_MESSAGE | NIF_TIP;
  notify.uCallbackMessage = WM_USER + 100;
  std::strcpy(notify.szTip, "bare");
  if (!Shell_NotifyIconA(NIM_ADD, &notify)) return 1;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  Shell_NotifyIconA(NIM_DELETE, &notify);
  return 0;
}
