// The 32-bit NetWare client's library "calwin32.dll": NWCallsInit answers what
// state/netware.ini says ([calwin32] init, 0 by default).
#include "common/netware/netware.h"
#include "netware_script.h"
#include "platform/exports.h"

extern "C" {

int NWCallsInit(void*, void*) {
  netware::NetWareScript script;
  std::string error;
  if (!netware::ReadNetWareScript(script, error)) return -1;
  return script.calls_init_result;
}

}  // extern "C"

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, NWCallsInit));
