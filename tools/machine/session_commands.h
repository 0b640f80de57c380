// What a start of the machine starts, shared by the restart command.
#pragma once

namespace machine_tool {

// Windows 95 and 98: the RunServices programs; Windows NT: the services that start automatically.
int StartProgramsOfAStart();

}  // namespace machine_tool
