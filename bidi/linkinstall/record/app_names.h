// The applications that share the installation: "App00" .. "App99" under
// the record's "AppNames" key.
#pragma once

#include <optional>
#include <string>

#include "platform/win_types.h"
#include "setup/setup_state.h"

namespace linkinstall {

// "App" and two decimal digits, exactly.
bool IsAppValueName(const std::string& name);

// The last value that holds the name (compared exactly), or none.
std::optional<std::string> FindAppName(const std::string& name);

BOOL AddAppName(const std::string& name, SetupState& state);
BOOL RemoveAppName(const std::string& name, SetupState& state);

}  // namespace linkinstall
