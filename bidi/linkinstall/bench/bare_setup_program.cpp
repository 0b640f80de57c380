// The whole-run benchmark's baseline: a program that starts on the platform,
// makes the calls of a setup run that are not the installer's own work (the
// OS version query and the registry reads and writes of the run; the run as
// built today makes none of the latter) and posts a word to the window that
// "/Ret=WM:hhhhhhhh;mmm" names, then ends.
#include <cstdio>
#include <cstring>

#include "platform/processes.h"
#include "platform/system_info.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui_types.h"

int main() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return 1;
  const char* ret = std::strstr(GetCommandLineA(), "/Ret=WM:");
  unsigned window = 0;
  unsigned message = 0;
  if (ret == nullptr || std::sscanf(ret, "/Ret=WM:%8x;%x", &window, &message) != 2) return 1;
  return PostMessageA(platform::ui::WindowHandle(window), message, 0, 0x80000) ? 0 : 1;
}
