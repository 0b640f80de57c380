// The export table of replaycore: the entry point that keeps the per-thread
// records is also reachable as ordinal 100.
#include "platform/exports.h"
#include "status/thread_status.h"

namespace {
BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  return replaycore::ReplayDllMain(module, reason, reserved);
}
}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(100, DllMain));
PLATFORM_DLL_MAIN(DllMain)
