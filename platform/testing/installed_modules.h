// Puts the built modules where LoadLibrary finds them by name.
#pragma once

namespace platform::testing {

// Links every module of ModuleBuildFolder() and TestModuleBuildFolder() into the system folder of the
// current machine root (a ScopedMachineRoot's); throws when it cannot.
void InstallBuiltModules();

}  // namespace platform::testing
