// A library the module tests load: entries by name and by ordinal, and an
// entry point that reports every call to the host program through the
// program's own export at ordinal 100.
#include <string>

#include "platform/exports.h"
#include "platform/modules.h"

namespace {

using HostEvent = BOOL (*)(HINSTANCE module, DWORD reason);

HostEvent host_sink() {
  return platform::EntryAs<HostEvent>(GetProcAddress(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100)));
}

BOOL ModuleMain(HINSTANCE module, DWORD reason, LPVOID) {
  auto sink = host_sink();
  return sink ? sink(module, reason) : FALSE;
}

// State a fresh load starts from: initialised data, zero-filled data, an
// object built by a static constructor and one built on first use, whose
// destruction is reported to the host with the reason 0x100.
int g_initialised = 40;
int g_zero_filled;
std::string g_built = "fresh";

struct BuiltOnFirstUse {
  int uses = 0;
  ~BuiltOnFirstUse() {
    if (auto sink = host_sink()) sink(nullptr, 0x100);
  }
};

// Changes every kind of state; answers it as initialised * 10000 + zero-filled * 1000 + built length * 10 + uses.
int TestChangeState() {
  static BuiltOnFirstUse object;
  ++g_initialised;
  ++g_zero_filled;
  g_built += "x";
  ++object.uses;
  return g_initialised * 10000 + g_zero_filled * 1000 + static_cast<int>(g_built.size()) * 10 + object.uses;
}

int TestAdd(int a, int b) { return a + b; }
int TestSecret() { return 77; }
int TestNamedOnly() { return 5; }

}  // namespace

// Reached by a library that links against this one, not through the table.
extern "C" __attribute__((visibility("default"))) int TestModuleLinkedValue() { return 11; }

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, TestAdd), PLATFORM_EXPORT_ORDINAL_ONLY(7, TestSecret),
                      PLATFORM_EXPORT_NAMED(0, "TestNamedOnly", TestNamedOnly), PLATFORM_EXPORT(20, TestChangeState));
PLATFORM_DLL_MAIN(ModuleMain)
