// The command line a status program builds to start another: the program's
// path, a blank and the options. A path holding a blank is quoted, since the
// process start tries ever longer unquoted prefixes of the line and could
// start another program ("C:\Program.exe") in its place.
#pragma once

#include <string>

namespace status {

std::string ProgramCommand(const std::string& program_path, const std::string& options);

}  // namespace status
