// A line on standard error for a person who started a status program from a
// shell: what the program did and, when it also told the user in a message
// box, that the box went where every box goes (the machine root's
// state/messagebox.log), answered by the box policy when no one else does.
#pragma once

#include <string_view>

namespace status {

// Writes "<program>: <text>" and a line end to standard error.
void TellShell(std::string_view program, std::string_view text);

// Writes "<program>: <text> (shown in a message box: ...)" for a box the
// program showed with that text.
void TellShellOfBox(std::string_view program, std::string_view text);

}  // namespace status
