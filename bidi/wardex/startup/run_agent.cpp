/*
 * Builds the agent, runs it and destroys it on return.
 */
#include "startup/run_agent.h"

namespace wardex {

void RunAgent(const tracekit::TraceBinding& trace, AgentMain::Mode mode, HANDLE stop) {
  AgentMain agent(trace, mode, stop);
  agent.Run();
}

}  // namespace wardex
