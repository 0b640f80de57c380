// The machine's platform id, the only thing the agent asks of its version.
#pragma once

#include "platform/win_types.h"

namespace wardex {

// TRUE and the platform id of GetVersionExA (1: Windows 95 or 98, 2: NT);
// FALSE when the call fails, the caller's variable keeping its value.
BOOL GetPlatformId(DWORD& platform_id);

}  // namespace wardex
