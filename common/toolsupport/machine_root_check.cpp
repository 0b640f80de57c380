#include "common/toolsupport/machine_root_check.h"

#include <filesystem>
#include <system_error>

#include "platform/last_error.h"
#include "platform/machine_root.h"

namespace toolsupport {

std::string MachineRootProblem(MachineRootUse use) {
  namespace fs = std::filesystem;
  const fs::path root = platform::MachineRoot();
  std::error_code error;
  const std::string no_machine = "there is no machine at '" + root.string() + "': `machine create` makes one there";
  const fs::file_status status = fs::status(root, error);
  if (status.type() == fs::file_type::not_found) return use == MachineRootUse::kWrites ? std::string() : no_machine;
  if (error) return "cannot use the machine root '" + root.string() + "': " + error.message();
  if (status.type() != fs::file_type::directory)
    return "the machine root '" + root.string() + "' is not a folder: no machine can be there";
  // A folder of something else (a mistyped root naming a home or project
  // folder) is no machine: reading it would write databases into it. Where the
  // system cannot say, the command goes on and meets the system's reason.
  std::error_code looked;
  if (use == MachineRootUse::kReads && !platform::HoldsMachine(root, looked) && !looked) return no_machine;
  return {};
}

std::string MachineRootWriteProblem() {
  std::error_code error;
  if (platform::CanWriteMachineRoot(error)) return {};
  return "cannot write the machine root '" + platform::MachineRoot().string() + "': " + error.message() + " (error " +
         std::to_string(platform::ErrorFromErrno(error.value())) + ")";
}

}  // namespace toolsupport
