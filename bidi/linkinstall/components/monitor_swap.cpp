/*
 * Loads the monitor library and resolves its entry points for LptComponent. Load must have
 * returned TRUE before a forwarding method is used, since those call through the pointers without
 * checking them.
 */
#include "components/monitor_swap.h"

#include "logs/setup_log.h"
#include "platform/modules.h"

namespace linkinstall {
namespace {

// Used for the log lines only; the library is loaded from the path given to Load.
constexpr const char* kLibraryName = "monswap.dll";

}  // namespace

// The bound pointers are valid only while the library is loaded, so they must not outlive this
// object.
MonitorSwap::~MonitorSwap() {
  if (module_) FreeLibrary(module_);
}

BOOL MonitorSwap::Load(const std::string& path, SetupLog& log) {
  module_ = LoadLibraryA(path.c_str());
  if (!module_) {
    log.WriteError(std::string("Error in LoadLibrary( \"") + kLibraryName + "\" ).");
    return FALSE;
  }
  log.Write(std::string("LoadLibrary( \"") + kLibraryName + "\" ) succeed.");
  replace_monitor_ = platform::EntryAs<MonitorCall>(GetProcAddress(module_, "ReplaceMonitor"));
  replace_monitor_w2k_ = platform::EntryAs<W2kMonitorCall>(GetProcAddress(module_, "ReplaceMonitorW2K"));
  replace_port_monitor_ = platform::EntryAs<PortMonitorCall>(GetProcAddress(module_, "ReplacePortMonitor"));
  restore_port_monitor_ = platform::EntryAs<PortMonitorCall>(GetProcAddress(module_, "RestorePortMonitor"));
  // The two entries the installer never calls must be there all the same.
  const bool uncalled_present = GetProcAddress(module_, "GetPrtDrvMaxSize") != nullptr &&
                                GetProcAddress(module_, "RestoreMonitorW2K") != nullptr;
  // One missing entry fails the whole load. The module then stays loaded until the destructor
  // frees it.
  if (!replace_monitor_ || !replace_monitor_w2k_ || !replace_port_monitor_ || !restore_port_monitor_ ||
      !uncalled_present) {
    log.WriteError("GetProcAddress failed.");
    return FALSE;
  }
  log.Write("GetProcAddress succeed.");
  return TRUE;
}

}  // namespace linkinstall
