// wardexnt's service module: the service entry with its status reports, the
// control handler, the event-log reports, and installing and removing the
// service from the command line.
#pragma once

#include "common/stacklayout/stacklayout.h"
#include "common/tracekit/tracekit.h"
#include "platform/win_types.h"

namespace wardex {

inline constexpr const char* kServiceName = stacklayout::kAgentServiceName;
inline constexpr const char* kServiceDisplayName = stacklayout::kAgentServiceDisplayName;
// How long /remove waits for a stopping service.
inline constexpr DWORD kRemoveStopWaitMs = 60000;

// Runs the control dispatcher (the program started by the service manager);
// its failure goes to the event log.
void RunAgentService(const tracekit::TraceBinding& trace);
// 0 on success, 1 on failure (reported on the console).
int InstallAgentService();
int RemoveAgentService();

}  // namespace wardex
