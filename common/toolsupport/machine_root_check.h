// The machine root a tool is about to use, looked at before the tool opens
// anything in it: a root path that is no folder is refused by every command,
// and a command that needs a machine makes nothing where there is none yet,
// neither where the root is missing nor in a folder that holds none.
#pragma once

#include <string>

namespace toolsupport {

enum class MachineRootUse {
  kReads,   // reads or changes what must exist already: there must be a machine
  kWrites,  // may make the machine on first use
};

// Why the tool cannot go on with the machine root, in words naming its path;
// empty when it can.
std::string MachineRootProblem(MachineRootUse use);

// Why the machine root cannot be written, in the words `machine create` uses
// when it cannot make one: "cannot write the machine root '<path>': <the
// system's reason> (error N)"; empty when the system lets it be written.
std::string MachineRootWriteProblem();

}  // namespace toolsupport
