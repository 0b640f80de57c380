// Commands that put the built modules into the machine root.
#include <cstdio>
#include <string>

#include "common/toolsupport/counted_nouns.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "tools/machine/command.h"

MACHINE_COMMAND("install-modules", machine_tool::kMakesMachine, "link every module of a build folder (DIR) into the system folder") {
  if (args.size() != 1) return machine_tool::Fail("usage: machine install-modules DIR");
  std::string error;
  int count = platform::LinkModulesIntoSystemFolder(args[0], error);
  // The count doubles as the error signal: below zero is a failure whose words are in error, while
  // zero is a success that prints its line and returns 0.
  if (count < 0) return machine_tool::Fail("%s", error.c_str());
  std::printf("%s linked into %s\n", toolsupport::Counted(count, "module").c_str(), platform::SystemFolder().c_str());
  return 0;
}
