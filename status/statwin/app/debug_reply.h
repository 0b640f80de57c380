// The status reply that the Debug key's "Status" value stands in for, which
// both the status dialog's poll and the monitor's status query take first.
#pragma once

#include <vector>

#include "platform/win_types.h"

namespace statwin {

// The reply without its terminating NUL (at most 256 bytes); empty when the
// key or a string value is missing.
std::vector<BYTE> DebugReply();

}  // namespace statwin
