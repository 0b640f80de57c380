// The agent's run in both programs: build the core, run it until it is told
// to stop, destroy it.
#pragma once

#include "core/agent_main.h"

namespace wardex {

// Mode 0 waits for the stop event (wardexnt), mode 1 runs the thread's
// message loop until WM_QUIT (wardex95).
void RunAgent(const tracekit::TraceBinding& trace, AgentMain::Mode mode, HANDLE stop);

}  // namespace wardex
