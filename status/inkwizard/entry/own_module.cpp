#include "entry/own_module.h"

#include "platform/exports.h"

namespace inkwizard {
namespace {
HMODULE g_own_module = nullptr;  // set once at attach, like the instance handle a library keeps
}

HMODULE OwnModule() { return g_own_module; }

BOOL WINAPI WizardLibraryMain(HMODULE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_own_module = module;
  return TRUE;
}

}  // namespace inkwizard
