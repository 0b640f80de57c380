// A library the module tests load: entries by name and by ordinal, and an
// entry point that reports every call to the host program through the
// program's own export at ordinal 100.
#include "platform/exports.h"
#include "platform/modules.h"

namespace {

using HostEvent = BOOL (*)(HINSTANCE module, DWORD reason);

BOOL ModuleMain(HINSTANCE module, DWORD reason, LPVOID) {
  auto sink = platform::EntryAs<HostEvent>(GetProcAddress(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100)));
  return sink ? sink(module, reason) : FALSE;
}

int TestAdd(int a, int b) { return a + b; }
int TestSecret() { return 77; }
int TestNamedOnly() { return 5; }

}  // namespace

// Reached by a library that links against this one, not through the table.
extern "C" __attribute__((visibility("default"))) int TestModuleLinkedValue() { return 11; }

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, TestAdd), PLATFORM_EXPORT_ORDINAL_ONLY(7, TestSecret),
                      PLATFORM_EXPORT_NAMED(0, "TestNamedOnly", TestNamedOnly));
PLATFORM_DLL_MAIN(ModuleMain)
