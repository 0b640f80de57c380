// The machine root a tool is about to use, looked at before the tool opens
// anything in it: a root path that is no folder is refused by every command,
// and a command that needs a machine makes nothing where there is none yet,
// neither where the root is missing nor in a folder that holds none. The
// words are the platform's (platform::MachineRootProblem), which the
// programs without this library give too.
#pragma once

#include <string>
#include <string_view>

#include "platform/machine_root.h"

namespace toolsupport {

using platform::MachineRootProblem;
using platform::MachineRootUse;

// What a tool's command asks of the machine root, stated where the tool
// names the command.
enum class CommandKind {
  kMakesMachine,   // sets a machine up: lays out a whole one where there is none, as `machine create` does
  kNeedsMachine,   // reads or changes what must exist already: refuses where there is no machine, writing nothing
  kUsesNoMachine,  // works on host files only and opens nothing in the machine root: runs whatever the root is
};
inline constexpr CommandKind kMakesMachine = CommandKind::kMakesMachine;
inline constexpr CommandKind kNeedsMachine = CommandKind::kNeedsMachine;
inline constexpr CommandKind kUsesNoMachine = CommandKind::kUsesNoMachine;

// Whether the machine root serves a command of the kind, looked at before
// the command's first call into the platform; where it does not,
// "<tool>: <why>" on standard error, and the tool ends with status 1 having
// written nothing. A program that needs a machine asks it as such a command.
bool MachineRootServes(std::string_view tool, CommandKind kind);

// Why the machine root cannot be written, in the words `machine create` uses
// when it cannot make one: "cannot write the machine root '<path>': <the
// system's reason> (error N)"; empty when the system lets it be written.
std::string MachineRootWriteProblem();

}  // namespace toolsupport
