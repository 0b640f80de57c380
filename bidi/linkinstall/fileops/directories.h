// Creating the installation's directory path, one level at a time.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace linkinstall {

class SetupLog;
struct SetupState;

// Creates every missing directory of the path after its drive; a root alone
// ("C:\") is TRUE, a path without "\" FALSE.
BOOL CreateDirectoryPath(const std::string& directory, SetupLog& log, SetupState& state);

// TRUE when the directory exists or (with create) was created; a file of that
// name, or a failed creation, sets the internal error.
BOOL EnsureDirectory(const std::string& directory, BOOL create, SetupLog& log, SetupState& state);

// The drive of the system folder ("C:"); FALSE with the line "Could not get
// system directory." when the folder is unknown.
BOOL GetSystemDrive(std::string& drive, SetupLog& log);

// The framed error block of a failed copy or directory creation, as one log
// line: the headline, the error code and the lines that name the paths.
void WriteErrorBlock(SetupLog& log, const char* headline, DWORD error, const std::string& details);

}  // namespace linkinstall
