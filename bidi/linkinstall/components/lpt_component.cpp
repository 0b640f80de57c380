// LPT: the parallel-port provider's values and the port and language
// monitors, which monswap replaces or restores.
#include <cstdio>

#include "common/stacklayout/stacklayout.h"
#include "components/component_kinds.h"
#include "components/monitor_swap.h"
#include "components/registry_writes.h"
#include "logs/setup_log.h"
#include "platform/directories.h"

namespace linkinstall {
namespace {

constexpr const char* kMonitorName = "QUARN";
constexpr const char* kPortMonitorName = "Local Port";
constexpr const char* kPortMonitorLibrary = "pmonshim.dll";

// The 9x family gets four values and the NT family ten, with a shorter StatusNoChkTime. A failed
// write does not stop the others; it shows in the returned ok().
BOOL WriteEnvironment(SetupState& setup) {
  KeyForWriting key(std::string(stacklayout::kLptKey) + "\\Environ", setup);
  key.Dword("DevIDNoChkTime", 60000);
  key.Dword("PacketRcvMaxTime", 20000);
  key.Dword("PortNoReadTime", 500);
  if (setup.osCode <= 1) {
    key.Dword("StatusNoChkTime", 5000);
  } else {
    key.Dword("StatusNoChkTime", 2000);
    key.Dword("StatusBuffSize", 512);
    key.Dword("StatusCmdBuffSize", 256);
    key.Dword("RcvDatBuffSize", 2048);
    key.Dword("SndCmdBuffSize", 2048);
    key.Dword("RequestChkSleepTime", 100);
    key.Dword("OpenChkSleepTime", 1000);
  }
  return key.ok();
}

// Windows 9x: a language monitor that monswap found unused gets its
// shared-library count here, so that the last uninstall may remove it.
BOOL ReplaceLanguageMonitor95(const MonitorSwap& monswap, SetupState& setup) {
  SetupLog& log = *setup.log;
  const int count = monswap.ReplaceMonitor(kMonitorName, "langmon.dll", "Windows 4.0");
  log.Write("Called ReplaceMonitor.");
  char line[32];
  // The count is logged in hexadecimal, so 16 appears as 10 and -1 as ffffffff.
  std::snprintf(line, sizeof line, "\tRefCount is %0x.", static_cast<unsigned>(count));
  log.Write(line);
  // One or more means the library is already counted, so the shared-library entry is left alone.
  if (count >= 1) return TRUE;
  // Opened without the run's security attributes, unlike the installer's own keys, because this
  // key is shared with other programs on the system.
  KeyForWriting shared(stacklayout::kSharedDllsKey, setup, FALSE);
  if (!shared.IsOpen()) return FALSE;
  char system[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(system, sizeof system);
  const std::string name = std::string(system, length < sizeof system ? length : 0) + "\\langmon.dll";
  // A count of 0 is stored as 1. The value's name is the library's full path, and a failed write
  // is only logged, so the function still returns TRUE.
  if (shared.get().SetDword(name.c_str(), static_cast<DWORD>(count + 1))) {
    log.Write("Wrote SHARE_DLL_KEY for Language Monitor.");
  } else {
    log.Write("Failed in writing SHARE_DLL_KEY for Language Monitor. Continued.");
  }
  return TRUE;
}

// Code 4 may replace the language monitor and restore the port monitor, code 3 may replace the
// port monitor, and code 2 does nothing here. Only a failed ReplaceMonitorW2K makes the result
// FALSE; the port monitor calls can merely ask for a restart.
BOOL SwapNtMonitors(const MonitorSwap& monswap, SetupState& setup) {
  SetupLog& log = *setup.log;
  BOOL result = TRUE;
  if (setup.osCode == 4) {
    if (setup.replaceW2kLanguageMonitor) {
      const int outcome = monswap.ReplaceMonitorW2K(kMonitorName, "langmon2.dll");
      log.Write("Called ReplaceMonitorW2K.");
      if (outcome < 0) {
        log.WriteError("Failed in ReplaceMonitorW2K().");
        setup.errors.internal = TRUE;
        result = FALSE;
      }
    }
    if (setup.replacePortMonitor) {
      const int outcome = monswap.RestorePortMonitor(kPortMonitorName, kPortMonitorLibrary);
      log.Write("Called RestorePortMonitor.");
      // The two port monitor calls signal a restart differently: RestorePortMonitor by 0 here,
      // ReplacePortMonitor by 1 below.
      if (outcome == 0) {
        log.Write("RestorePortMonitor returns 0. Need reset.");
        setup.errors.portMonitorRestart = TRUE;
      }
    }
  } else if (setup.osCode == 3 && setup.replacePortMonitor) {
    if (monswap.ReplacePortMonitor(kPortMonitorName, kPortMonitorLibrary) == 1) {
      setup.errors.portMonitorRestart = TRUE;
    }
    log.Write("Called ReplacePortMonitor.");
  }
  return result;
}

}  // namespace

// The monitor library is loaded before anything is written, so a failed load leaves the registry
// as it was. After that each step runs even if an earlier one failed, and the failures are
// gathered in result. The route follows whether the provider is wanted, while the key's values are
// written in either case. The library is unloaded when monswap goes out of scope.
BOOL LptComponent::Apply(SetupState& setup) {
  MonitorSwap monswap;
  if (!monswap.Load(monswap_path_, *setup.log)) {
    setup.errors.internal = TRUE;
    return FALSE;
  }
  BOOL result = UpdateRouterRegistration(setup);
  {
    // The block closes this key before WriteEnvironment opens its subkey.
    KeyForWriting key(stacklayout::kLptKey, setup);
    key.Text("ID01", "UFName:");
    key.Text(stacklayout::kProviderPathValue, setup.targetDir + "\\lptlink.DLL");
    result = key.ok() && result;
  }
  if (!WriteEnvironment(setup)) result = FALSE;
  if (setup.osCode <= 1) {
    if (setup.replaceLanguageMonitor && !ReplaceLanguageMonitor95(monswap, setup)) result = FALSE;
  } else {
    if (!SwapNtMonitors(monswap, setup)) result = FALSE;
  }
  if (!result) setup.errors.internal = TRUE;
  return result;
}

}  // namespace linkinstall
