// The phases around the files: stopping the agent before they change (9),
// deciding whether an uninstall removes the whole stack (10) and writing the
// installation record afterwards (13).
#pragma once

#include "components/component_table.h"
#include "setup/setup_state.h"

namespace linkinstall {

BOOL StopAgentForSetup(const ComponentTable& table, SetupState& state);

BOOL DecideFullUninstall(ComponentTable& table, SetupState& state);

BOOL WriteInstallationRecord(const ComponentTable& table, SetupState& state);

}  // namespace linkinstall
