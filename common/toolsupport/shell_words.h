// Words of a command line that a message suggests, written so that the line
// can be pasted into a shell as it is printed.
#pragma once

#include <string>
#include <string_view>

namespace toolsupport {

// The word as a POSIX shell reads it back: bare when it holds only letters,
// digits, bytes beyond ASCII and "_-.,/:@%+=", else between single quotes,
// each single quote in it written '\''. An empty word is ''.
std::string ShellWord(std::string_view word);

}  // namespace toolsupport
