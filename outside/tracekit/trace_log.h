// Where the trace library writes: state/trace/<program>.log of the machine
// root, one line at a time, from any thread.
#pragma once

#include <string>

namespace tracekit {

// "level file:line text" as one line of the calling program's log.
void WriteTraceLine(int level, const char* file, int line, const std::string& text);

// The program's name: its module file name without folder and extension.
std::string ProgramName();

}  // namespace tracekit
