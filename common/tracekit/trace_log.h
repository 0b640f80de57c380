// Where the trace library writes: state/trace/<program>.log of the machine
// root, whole lines, from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tracekit {

// "level file:line text\n", the form of every line of the log.
std::string FormatTraceLine(int level, const char* file, int line, std::string_view text);

// Appends whole formatted lines to the calling program's log in one write, so
// that they stay together and are in the file before the call returns.
void AppendTraceLines(const std::string& lines);

// "level file:line text" as one line of the calling program's log.
void WriteTraceLine(int level, const char* file, int line, const std::string& text);

// The program's name: its module file name without folder and extension.
std::string ProgramName();

}  // namespace tracekit
