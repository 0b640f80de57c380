// The bidirectional stack's registry as the installer leaves it: the request
// router's routes and the remote request agent's key.
#pragma once

#include <string>

namespace linksetup {

inline constexpr const char* kRouterKey = "software\\QUARN\\DAReridiv\\KLRequestRouter";
inline constexpr const char* kAgentKey = "software\\QUARN\\DAReridiv\\Wardex";

// Registers a route under the first free "KLP%02d" (01 to 99) unless a value
// holds it already; false when the key cannot be written or no number is free.
bool AddRoute(const std::string& route);
// Creates the agent's key with the values of this Windows kind, or deletes it whole.
bool SetAgentPresent(bool present);

}  // namespace linksetup
