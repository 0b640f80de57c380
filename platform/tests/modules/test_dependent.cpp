// A library that links against the test library, as a library of the system
// links against a sibling: loading it attaches the test library first.
#include "platform/exports.h"
#include "platform/modules.h"

extern "C" int TestModuleLinkedValue();

namespace {

using HostEvent = BOOL (*)(HINSTANCE module, DWORD reason);

BOOL DependentMain(HINSTANCE module, DWORD reason, LPVOID) {
  auto sink = platform::EntryAs<HostEvent>(GetProcAddress(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100)));
  return sink ? sink(module, reason) : FALSE;
}

int TestLinkedValue() { return TestModuleLinkedValue(); }

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, TestLinkedValue));
PLATFORM_DLL_MAIN(DependentMain)
