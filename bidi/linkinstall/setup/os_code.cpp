/*
 * Asks Windows for its version and turns the platform and version figures into the system code of
 * the setup state. A failed query sets the internal flag and a system that is not accepted sets
 * the unsupported flag, so the result word tells the two apart.
 */
#include "setup/os_code.h"

#include "logs/setup_log.h"

namespace linkinstall {
namespace {
constexpr DWORD kWin95NewBuildAbove = 1000;
}  // namespace

bool ApplyOsVersion(const OSVERSIONINFOA& version, SetupState& state) {
  if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (version.dwMinorVersion == 0) {
      state.osCode = 0;
      // Windows 9x keeps version figures in the high word of dwBuildNumber, so only the low word
      // is compared: build 950 gives false, 1111 true.
      state.win95NewBuild = (version.dwBuildNumber & 0xFFFF) > kWin95NewBuildAbove;
    } else {
      state.osCode = 1;
    }
    return true;
  }
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    if (version.dwMajorVersion >= 5) {
      state.osCode = 4;
      return true;
    }
    if (version.dwMajorVersion == 4) {
      state.osCode = 3;
      return true;
    }
    if (version.dwMajorVersion == 3 && version.dwMinorVersion >= 51) {
      state.osCode = 2;
      return true;
    }
  }
  state.errors.osUnsupported = TRUE;
  return false;
}

bool DetermineOsCode(SetupState& state, SetupLog& log) {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) {
    log.WriteError("Error: Couldn't get OS version.");
    state.errors.internal = TRUE;
    return false;
  }
  return ApplyOsVersion(version, state);
}

}  // namespace linkinstall
