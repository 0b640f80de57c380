// A picture library whose attach opens the data file "INKPAGE1a.DXT" without
// sharing it, as another program holding it would, until its detach.
#include "platform/exports.h"
#include "platform/files.h"

namespace {

HANDLE g_locked = INVALID_HANDLE_VALUE;

BOOL LockMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_locked = CreateFileA("C:\\WINDOWS\\SYSTEM\\INKPAGE1a.DXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  } else if (reason == DLL_PROCESS_DETACH && g_locked != INVALID_HANDLE_VALUE) {
    CloseHandle(g_locked);
    g_locked = INVALID_HANDLE_VALUE;
  }
  return TRUE;
}

}  // namespace

PLATFORM_DLL_MAIN(LockMain)
