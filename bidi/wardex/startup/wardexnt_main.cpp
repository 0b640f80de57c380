// wardexnt: the remote request agent as a Windows NT service. Without an
// argument (or with one not beginning with "-" or "/") it runs as the
// service; "-install" and "-remove" install or remove it.
#include <cstdio>
#include <string>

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
    case wardex::AgentCommand::kNothing: {
      // The exit status stays 0, as on every path of the program.
      constexpr const char* kUsage =
          "usage: wardexnt [-install | -remove]\n"
          "  without an argument it runs as the service \"Wardex\", started by the service manager\n";
      const std::string word = argv[1];
      if (word == "--help" || word == "-h" || word == "/?") {
        std::fputs(kUsage, stdout);
      } else {
        std::fprintf(stderr, "wardexnt: unknown switch '%s': nothing done\n", word.c_str());
        std::fputs(kUsage, stderr);
      }
      break;
    }
  }
  std::fflush(stdout);
  return result;
}
