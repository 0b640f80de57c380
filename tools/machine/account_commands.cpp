// Commands that choose the rights of the machine user.
#include <string>

#include "platform/access_tokens.h"
#include "tools/machine/command.h"
#include "common/toolsupport/arguments.h"

// Checks all its words first, then stores two settings of the machine user: the administrator flag
// and the number of extra groups.
MACHINE_COMMAND("set-admin", machine_tool::kMakesMachine, "make the machine user an administrator or not: yes|no [--extra-groups N]") {
  const char* usage = "usage: machine set-admin yes|no [--extra-groups N]";
  if (args.empty() || (args.size() != 1 && args.size() != 3)) return machine_tool::Fail("%s", usage);
  if (args[0] != "yes" && args[0] != "no") return machine_tool::Fail("expected yes or no, not '%s'", args[0].c_str());
  // Zero is written when the option is absent, so a plain "set-admin yes" also resets an earlier
  // count.
  DWORD extra_groups = 0;
  if (args.size() == 3) {
    if (args[1] != "--extra-groups") return machine_tool::Fail("unknown option '%s'; %s", args[1].c_str(), usage);
    std::string error;
    auto count = toolsupport::ParseNumber(args[2], "group count", {0, 4096, false}, error);
    if (!count) return machine_tool::Fail("%s", error.c_str());
    extra_groups = static_cast<DWORD>(*count);
  }
  // The flag is written first; if that fails the count is not tried, and if the count fails the
  // new flag stays.
  if (!platform::SetMachineUserAdministrator(args[0] == "yes") || !platform::SetMachineUserExtraGroups(extra_groups))
    return machine_tool::Fail("cannot write the machine settings");
  return 0;
}
