// Internal to the security calls: the rule that Windows 95 and 98 have none.
#pragma once

#include "platform/win_types.h"

namespace platform::security {

// True on Windows 95, 95 OSR2 and 98, where no security call exists and nothing is checked.
bool SecurityCallsMissing();
// SecurityCallsMissing(), setting ERROR_CALL_NOT_IMPLEMENTED when true.
bool FailWhenSecurityCallsMissing();

// The largest SID, ACL or descriptor taken from a caller.
constexpr std::size_t kMaximumSecurityBlock = 64 * 1024;

}  // namespace platform::security
