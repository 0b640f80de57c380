// The job-progress service's procedures: per client context, the progress
// channel library loaded from the system folder and the one reader kept on
// it; every procedure forwards to the library's ordinal of the same name.
// Calls are logged to state/progserver.log.
#pragma once

#include <cstdint>

#include "platform/rpc/rpc.h"

namespace progserver {

std::int32_t DispatchProgressCall(unsigned procedure, RpcArgument* args);
// A context whose client went away: its reader is closed and the library freed.
void RundownProgressContext(RPC_CONTEXT_HANDLE state);
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace progserver
