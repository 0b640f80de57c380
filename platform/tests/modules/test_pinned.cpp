// A library that its thread data pins in the host loader (built twice, as
// testpin.so and testpin2.so): a thread-local object with a destructor, made
// on the calling thread by entry 1, keeps it mapped past its last FreeLibrary
// while that thread lives. Entry 2 has a static object hold another library,
// which it frees as it is destroyed.
#include "platform/exports.h"
#include "platform/modules.h"

namespace {

struct ThreadData {
  int uses = 0;
  ~ThreadData() { uses = 0; }
};
thread_local ThreadData t_data;

struct HeldLibrary {
  HMODULE module = nullptr;
  ~HeldLibrary() {
    if (module) FreeLibrary(module);
  }
};
HeldLibrary g_held;

int TestUseThreadData() { return ++t_data.uses; }

BOOL TestHoldLibrary(LPCSTR name) {
  if (g_held.module) return FALSE;
  g_held.module = LoadLibraryA(name);
  return g_held.module != nullptr;
}

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, TestUseThreadData), PLATFORM_EXPORT(2, TestHoldLibrary));
