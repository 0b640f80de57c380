// Commands of the user's session: the log-off, the power-off, and what a start of the machine starts.
#include <cstdio>

#include "common/toolsupport/counted_nouns.h"
#include "platform/security/security_support.h"
#include "platform/services/services.h"
#include "platform/session.h"
#include "tools/machine/command.h"
#include "tools/machine/session_commands.h"

namespace machine_tool {

int StartProgramsOfAStart() {
  if (platform::security::SecurityCallsMissing()) return platform::StartRunServicesPrograms();
  return platform::services::StartAutoStartServices();
}

}  // namespace machine_tool

MACHINE_COMMAND("logoff", machine_tool::kNeedsNone, "end every program of the machine user that is neither a service nor registered as one") {
  if (!args.empty()) return machine_tool::Fail("usage: machine logoff");
  std::printf("%s ended\n", toolsupport::Counted(platform::LogOffMachineUser(), "program").c_str());
  return 0;
}

MACHINE_COMMAND("power-off", machine_tool::kNeedsNone, "end every program the machine started, services included, at once, as cutting its power would") {
  if (!args.empty()) return machine_tool::Fail("usage: machine power-off");
  std::printf("%s ended\n", toolsupport::Counted(platform::PowerOffMachine(), "program").c_str());
  return 0;
}
