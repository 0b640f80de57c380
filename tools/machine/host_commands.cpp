// Commands of the host table: other machine roots of this host named as machines.
#include <cstdio>
#include <string>

#include "common/toolsupport/messages.h"
#include "platform/errors.h"
#include "platform/host_table.h"
#include "platform/network_address.h"
#include "tools/machine/command.h"

namespace {

// The failure for an address that no machine can have, or 0 when it is one.
int RefuseAddress(const std::string& address) {
  if (!platform::IsDottedAddress(address))
    return machine_tool::Fail("invalid address '%s': expected A.B.C.D (error 1214)", address.c_str());
  if (!platform::IsMachineAddress(address))
    return machine_tool::Fail("invalid address '%s': no machine has it (0.0.0.0/8 is this network, 224.0.0.0/4 "
                              "multicast, 240.0.0.0/4 reserved and broadcast) (error 1214)",
                              address.c_str());
  return 0;
}

}  // namespace

// Checks the words and the address before it calls AddHost, so a refused address never reaches the
// host table. Errors with a cause the user can mend get their own message; the rest go through
// ErrorWords.
MACHINE_COMMAND("add-host", machine_tool::kMakesMachine, "NAME ROOT [--address A.B.C.D]: make the machine root ROOT the machine NAME of this one's network") {
  if (args.size() != 2 && !(args.size() == 4 && args[2] == "--address"))
    return machine_tool::Fail("usage: machine add-host NAME ROOT [--address A.B.C.D]");
  if (args.size() == 4) {
    // RefuseAddress has already printed the reason; its nonzero result becomes the exit status.
    if (int refused = RefuseAddress(args[3])) return refused;
  }
  // An empty string stands for an address that was not given.
  DWORD error = platform::AddHost(args[0], args[1], args.size() == 4 ? args[3] : std::string());
  switch (error) {
    case ERROR_SUCCESS: break;
    case ERROR_INVALID_NAME:
      return machine_tool::Fail("invalid machine name '%s': 1 to 15 letters, digits, '-', '_' or '$' (error 123)",
                                args[0].c_str());
    case ERROR_PATH_NOT_FOUND: return machine_tool::Fail("'%s' is no folder (error 3)", args[1].c_str());
    case ERROR_INVALID_PARAMETER:
      return machine_tool::Fail("'%s' is this machine's own root (error 87)", args[1].c_str());
    default:
      return machine_tool::Fail("cannot write the host table: %s", toolsupport::ErrorWords(error).c_str());
  }
  // Reached only after ERROR_SUCCESS, so the name has just been stored. The root printed is the
  // one the table holds, not the word typed.
  std::printf("machine %s is the root %s\n", args[0].c_str(), platform::FindHostRoot(args[0])->c_str());
  return 0;
}

MACHINE_COMMAND("hosts", machine_tool::kNeedsMachine, "list the other machines of the host table and their roots") {
  if (!args.empty()) return machine_tool::Fail("usage: machine hosts");
  auto hosts = platform::ListHosts();
  // The column is 15 wide, the longest name add-host accepts.
  for (const auto& [name, root] : hosts) std::printf("%-15s %s\n", name.c_str(), root.c_str());
  // An empty table is an answer, not a failure, so the status stays 0.
  if (hosts.empty()) std::printf("no other machines\n");
  return 0;
}

MACHINE_COMMAND("set-address", machine_tool::kMakesMachine, "A.B.C.D: give this machine its own network address (for example 127.0.0.2)") {
  if (args.size() != 1) return machine_tool::Fail("usage: machine set-address A.B.C.D");
  // The same check as in add-host, made before the setting is written.
  if (int refused = RefuseAddress(args[0])) return refused;
  if (!platform::SetMachineAddress(args[0])) return machine_tool::Fail("cannot write the machine settings");
  return 0;
}
