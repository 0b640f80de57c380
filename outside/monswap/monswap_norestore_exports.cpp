// A monitor library that lacks RestoreMonitorW2K, which the installer never
// calls but requires.
#include "monswap_script.h"
#include "platform/exports.h"

// Each entry only passes its arguments on. The name before the brace is the exported one, and the
// qualified call keeps the wrapper from calling itself.
extern "C" int ReplaceMonitor(const char* m, const char* l, const char* e) { return monswap::ReplaceMonitor(m, l, e); }
extern "C" int ReplaceMonitorW2K(const char* m, const char* l) { return monswap::ReplaceMonitorW2K(m, l); }
extern "C" int ReplacePortMonitor(const char* p, const char* l) { return monswap::ReplacePortMonitor(p, l); }
extern "C" int RestorePortMonitor(const char* p, const char* l) { return monswap::RestorePortMonitor(p, l); }
extern "C" int GetPrtDrvMaxSize() { return monswap::GetPrtDrvMaxSize(); }

// The numbers go from 4 straight to 6, so RestorePortMonitor keeps 6 and nothing is listed under
// 5.
PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, GetPrtDrvMaxSize), PLATFORM_EXPORT(2, ReplaceMonitor),
                      PLATFORM_EXPORT(3, ReplaceMonitorW2K), PLATFORM_EXPORT(4, ReplacePortMonitor),
                      PLATFORM_EXPORT(6, RestorePortMonitor));
