// The operating-system code of the setup state (0 Windows 95, 1 Windows 98,
// 2 NT 3.51, 3 NT 4.0, 4 Windows 2000 or later).
#pragma once

#include "platform/system_info.h"
#include "setup/setup_state.h"

namespace linkinstall {

class SetupLog;

constexpr int kOsWindows95 = 0;
constexpr int kOsWindows98 = 1;
constexpr int kOsNt351 = 2;
constexpr int kOsNt4 = 3;
constexpr int kOsWindows2000 = 4;

// Sets osCode and win95NewBuild from the version figures; false (and the
// unsupported-system flag) for a system the stack does not run on.
bool ApplyOsVersion(const OSVERSIONINFOA& version, SetupState& state);

// Phase 2: asks the system for its version.
bool DetermineOsCode(SetupState& state, SetupLog& log);

}  // namespace linkinstall
