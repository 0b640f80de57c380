// "RichEd32.Dll": registers "RICHEDIT" under this module when a process loads
// it. Unloading destroys the class's windows and unregisters it (the module
// loader forgets a library's classes before its detach).
#include "platform/exports.h"
#include "platform/last_error.h"
#include "platform/ui/richedit.h"
#include "platform/ui/window.h"

namespace {

BOOL RichEditModuleMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  WNDCLASSA window_class{};
  window_class.style = CS_DBLCLKS | CS_GLOBALCLASS;
  window_class.lpfnWndProc = platform::ui::RichEditProcedure;
  window_class.hInstance = module;
  window_class.lpszClassName = RICHEDIT_CLASS10A;
  // A second load of the module in one process finds the class there already.
  return RegisterClassA(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

PLATFORM_DLL_MAIN(RichEditModuleMain)
