/*
 * Fetches the platform id through GetVersionExA, which requires the structure's size to be set
 * first.
 */
#include "startup/platform_id.h"

#include "platform/system_info.h"

namespace wardex {

BOOL GetPlatformId(DWORD& platform_id) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return FALSE;
  platform_id = version.dwPlatformId;
  return TRUE;
}

}  // namespace wardex
