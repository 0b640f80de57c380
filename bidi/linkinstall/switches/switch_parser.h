// Applies the tokens of the switch string to the setup state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "setup/setup_state.h"

namespace linkinstall {

class SetupLog;

// Applies each token in order; the first unknown switch or rejected value
// ends the parsing with false. Opens the setup log for "/Log=" and, after the
// tokens, for the marker file in the temporary folder; a failure is then
// logged as "#2" and sets the switches error. `switches` is the whole string,
// which "/Log=" writes to the log.
bool ParseSwitches(const std::vector<std::string>& tokens, std::string_view switches, SetupState& state,
                   SetupLog& log);

// The "/KLP=" value applied to the six provider states; false when rejected.
bool ApplyProviderSwitch(std::string_view value, RequestedStates& requested);

}  // namespace linkinstall
