// wardexnt: the remote request agent as a Windows NT service. Without an
// argument (or with one not beginning with "-" or "/") it runs as the
// service; "-install" and "-remove" install or remove it.
#include <cstdio>

#include "platform/framework/app.h"
#include "platform/modules.h"
#include "platform/processes.h"
#include "startup/agent_service.h"
#include "startup/command_line.h"

int main(int argc, char** argv) {
  if (!AfxWinInit(GetModuleHandleA(nullptr), nullptr, AfxProgramArguments(GetCommandLineA()), SW_SHOWNORMAL))
    return 0;
  int result = 0;
  switch (wardex::ParseAgentCommand(argc, argv)) {
    case wardex::AgentCommand::kRunService: {
      tracekit::TraceBinding trace;
      wardex::RunAgentService(trace);
      break;
    }
    case wardex::AgentCommand::kInstall:
      result = wardex::InstallAgentService();
      break;
    case wardex::AgentCommand::kRemove:
      result = wardex::RemoveAgentService();
      break;
    case wardex::AgentCommand::kNothing:
      break;
  }
  std::fflush(stdout);
  return result;
}
