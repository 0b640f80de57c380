// Where the stack lives: the directory and installation check of phase 6 and
// the default installation directory.
#pragma once

#include "record/everyone_attributes.h"
#include "setup/setup_state.h"

namespace linkinstall {

// Phase 6. everyone receives the attributes for new keys on Windows NT.
BOOL CheckDirectories(SetupState& state, EveryoneAttributes& everyone);

// The default installation directory into state.targetDir.
BOOL FindDefaultTargetDir(SetupState& state);

// On Windows NT 4.0 and later a recorded installation directory is trusted
// only when no user but an administrator can change it or its install log,
// since it decides what an administrator's run writes, starts and deletes.
BOOL IsProtectedInstallation(const std::string& targetDir, int osCode);

}  // namespace linkinstall
