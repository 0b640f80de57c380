// The library's own module handle, as its attach received it.
#pragma once

#include "platform/win_types.h"

namespace inkwizard {

// NULL (the program) until the library's attach has run.
HMODULE OwnModule();
BOOL WINAPI WizardLibraryMain(HMODULE module, DWORD reason, LPVOID reserved);

}  // namespace inkwizard
