// Checks the parsed switches against each other and completes them for the
// action asked for.
#pragma once

#include "setup/setup_state.h"

namespace linkinstall {

class SetupLog;

bool CheckSwitchCombinations(SetupState& state, SetupLog& log);

}  // namespace linkinstall
