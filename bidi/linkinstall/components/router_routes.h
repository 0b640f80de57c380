// The request router's list of provider routes: its "KLP01" .. "KLP99"
// string values.
#pragma once

#include <optional>
#include <string>

#include "platform/win_types.h"
#include "setup/setup_state.h"

namespace linkinstall {

// The name of the last value that holds the route (compared exactly), or
// none; a key that does not open holds none.
std::optional<std::string> FindRouterRoute(const std::string& route);

// Writes the route into the first missing or empty value from "KLP01" on.
BOOL AddRouterRoute(const std::string& route, SetupState& state);

// Deletes the value that FindRouterRoute names, when there is one.
BOOL RemoveRouterRoute(const std::string& route, SetupState& state);

}  // namespace linkinstall
