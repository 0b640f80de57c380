// The file installation of phase 12.
#pragma once

#include "components/component_table.h"
#include "setup/setup_state.h"

namespace linkinstall {

BOOL InstallPackageFiles(ComponentTable& table, SetupState& state);

}  // namespace linkinstall
