/*
 * Turns what the platform finds about the machine root into a yes or no for a command, with the
 * reason already printed when the answer is no.
 */
#include "common/toolsupport/machine_root_check.h"

#include <system_error>

#include "common/toolsupport/messages.h"
#include "platform/last_error.h"

namespace toolsupport {

bool MachineRootServes(std::string_view tool, CommandKind kind) {
  if (kind == CommandKind::kUsesNoMachine) return true;
  // An empty problem means the root serves this use.
  const std::string problem =
      MachineRootProblem(kind == CommandKind::kNeedsMachine ? MachineRootUse::kReads : MachineRootUse::kWrites);
  if (problem.empty()) return true;
  Fail(tool, problem);
  return false;
}

std::string MachineRootWriteProblem() {
  std::error_code error;
  if (platform::CanWriteMachineRoot(error)) return {};
  // The words come from the errno value itself, the number from its Windows counterpart.
  return "cannot write the machine root '" + platform::MachineRoot().string() + "': " + error.message() + " (error " +
         std::to_string(platform::ErrorFromErrno(error.value())) + ")";
}

}  // namespace toolsupport
