/*
 * Writes the setup's outcome under HKEY_LOCAL_MACHINE: AddRoute puts a route into a numbered value
 * of the router's key, and SetAgentPresent builds or deletes the agent's key, with values that
 * depend on the Windows kind.
 */
#include "stack_registry.h"

#include <cstdio>

#include "common/registry/registry.h"
#include "platform/system_info.h"

namespace linksetup {
namespace {

constexpr const char* kStackKey = "software\\QUARN\\DAReridiv";
constexpr const char* kInstallRecord = "software\\QUARN\\KLAPIInfo";

bool IsWindowsNt() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

}  // namespace

// All 99 numbers are read before anything is written, because the route may stand behind a gap.
// With KLP01=LPT, KLP02 empty and KLP03=IPX, adding IPX changes nothing and adding iplink fills
// KLP02.
bool AddRoute(const std::string& route) {
  Registry router(HKEY_LOCAL_MACHINE, kRouterKey, TRUE);
  if (!router.IsOpen()) return false;
  int free_number = 0;
  for (int number = 1; number <= 99; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "KLP%02d", number);
    const std::string held = router.GetString(name, "");
    if (held == route) return true;
    if (held.empty() && free_number == 0) free_number = number;
  }
  if (free_number == 0) return false;
  char name[16];
  std::snprintf(name, sizeof name, "KLP%02d", free_number);
  return router.SetString(name, route.c_str());
}

bool SetAgentPresent(bool present) {
  if (!present) {
    Registry stack(HKEY_LOCAL_MACHINE, kStackKey, FALSE, KEY_ALL_ACCESS);
    // A missing stack key or agent key already counts as removed, so switching the agent off twice
    // succeeds both times.
    return !stack.IsOpen() || !Registry(stack.key(), "Wardex").IsOpen() || stack.DeleteKey("Wardex");
  }
  Registry agent(HKEY_LOCAL_MACHINE, kAgentKey, TRUE);
  bool ok = agent.IsOpen();
  if (IsWindowsNt()) {
    const std::string folder = Registry(HKEY_LOCAL_MACHINE, kInstallRecord).GetString("InstallDir", "");
    ok = ok && agent.SetString("WardexNTExePath", (folder + "\\wardexnt.exe").c_str()) &&
         agent.SetString("WardexNTDisplayedName", "Quarn Printer Wardex") &&
         agent.SetString("WardeNTInternalName", "Wardex");
  } else {
    ok = ok && agent.SetString("MainThreadID", "");
  }
  Registry mailslot(agent.key(), "Mailslot", TRUE);
  // The first failure stops the remaining writes through ok; values already written stay, as
  // nothing is rolled back.
  ok = ok && mailslot.SetDword("MailslotReadTimeout", 2500) && mailslot.SetDword("MailslotWriteRetryNumber", 3) &&
       mailslot.SetDword("MailslotAckTimeout", 7500) && mailslot.SetDword("MailslotReadDataTimeout", 120000) &&
       mailslot.SetDword("MailslotMaxLen", 400) && mailslot.SetDword("MailslotReadInterval", 100);
  return ok;
}

}  // namespace linksetup
