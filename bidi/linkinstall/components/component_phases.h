// The driver's phases that work on the component table: marking what stays
// (7), reading what is installed (8), reading the package's selection (11)
// and applying the processed components (14).
#pragma once

#include "components/component_table.h"
#include "setup/setup_state.h"

namespace linkinstall {

// Also hands the switch string's requested states to the components.
BOOL MarkComponentsKept(ComponentTable& table, const SetupState& state);

// With the administrator check for a user who is not one.
BOOL ReadInstalledState(ComponentTable& table, SetupState& state);

BOOL ReadComponentSelection(ComponentTable& table, SetupState& state);

BOOL ApplyComponents(ComponentTable& table, SetupState& state);

}  // namespace linkinstall
