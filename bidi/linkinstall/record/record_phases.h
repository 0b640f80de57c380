// The phases around the files: stopping the agent before they change (9),
// deciding whether an uninstall removes the whole stack (10), writing the
// installation record afterwards (13) and, in a full removal, taking the
// record away once the stack is gone.
#pragma once

#include "components/component_table.h"
#include "setup/setup_state.h"

namespace linkinstall {

BOOL StopAgentForSetup(const ComponentTable& table, SetupState& state);

BOOL DecideFullUninstall(ComponentTable& table, SetupState& state);

BOOL WriteInstallationRecord(const ComponentTable& table, SetupState& state);

// The application name and the whole installation record of a full removal,
// after its files and registry tree are gone; results are not reported.
void RemoveInstallationRecord(SetupState& state);

}  // namespace linkinstall
