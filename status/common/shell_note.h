// A line on standard error for a person who started a status program from a
// shell: what the program did and, when it also told the user in a message
// box, that the box went where every box goes (the machine root's
// state/messagebox.log), answered by the box policy when no one else does.
#pragma once

#include <cstddef>
#include <string_view>

namespace status {

// Writes "<program>: <text>" and a line end to standard error.
void TellShell(std::string_view program, std::string_view text);

// Writes "<program>: <text> (shown in a message box: ...)" for a box the
// program showed with that text.
void TellShellOfBox(std::string_view program, std::string_view text);

// How many message boxes this process has shown so far.
std::size_t MessageBoxesShown();

// Tells the shell of each message box this process showed after the first
// `already_shown` (as TellShellOfBox does); returns how many there were. For
// boxes a library showed when it refused a request.
std::size_t TellShellOfBoxesSince(std::string_view program, std::size_t already_shown);

}  // namespace status
