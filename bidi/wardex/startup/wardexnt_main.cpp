// wardexnt: the remote request agent as a Windows NT service. Without an
// argument (or with one not beginning with "-" or "/") it runs as the
// service; "-install" and "-remove" install or remove it.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "platform/framework/app.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/processes.h"
#include "startup/agent_service.h"
#include "startup/command_line.h"

namespace {

// Where there is no machine or memory runs out, the program says so; its
// status stays 0, as on every path but a failed -install or -remove.
int Refuse(wardex::AgentCommand command, const std::string& why) {
  std::fprintf(stderr, "wardexnt: %s\n", why.c_str());
  return command == wardex::AgentCommand::kInstall || command == wardex::AgentCommand::kRemove ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const wardex::AgentCommand command = wardex::ParseAgentCommand(argc, argv);
  if (command == wardex::AgentCommand::kNothing) {
    // The exit status stays 0, as on every path of the program.
    constexpr const char* kUsage =
        "usage: wardexnt [-install | -remove]\n"
        "  without an argument it runs as the service \"Wardex\", started by the service manager\n";
    const std::string_view word = argv[1];
    if (word == "--help" || word == "-h" || word == "/?") {
      std::fputs(kUsage, stdout);
    } else {
      std::fprintf(stderr, "wardexnt: unknown switch '%s': nothing done\n", argv[1]);
      std::fputs(kUsage, stderr);
    }
    std::fflush(stdout);
    return 0;
  }
  try {
    const std::string problem = platform::MachineRootProblem(platform::MachineRootUse::kReads);
    if (!problem.empty()) return Refuse(command, problem);
    if (!AfxWinInit(GetModuleHandleA(nullptr), nullptr, AfxProgramArguments(GetCommandLineA()), SW_SHOWNORMAL))
      return 0;
    int result = 0;
    switch (command) {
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
  } catch (const std::bad_alloc&) {
    return Refuse(command, "not enough memory");
  }
}
