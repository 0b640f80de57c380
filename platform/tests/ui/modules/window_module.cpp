// A library whose class and window live in its own code, for the check that
// freeing it destroys its windows before its code goes.
#include "platform/exports.h"
#include "platform/modules.h"
#include "platform/ui/window.h"

namespace {

using DestroyedSink = void (*)(HWND window);
DestroyedSink g_sink = nullptr;

LRESULT CALLBACK module_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY && g_sink) g_sink(window);
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND MakeModuleWindow(HINSTANCE self, DestroyedSink sink) {
  g_sink = sink;
  WNDCLASSA window_class{0, module_procedure, 0, 0, self, nullptr, nullptr, nullptr, nullptr, "ModuleWindow"};
  RegisterClassA(&window_class);
  return CreateWindowExA(0, "ModuleWindow", "in module", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, self,
                         nullptr);
}

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, MakeModuleWindow));
