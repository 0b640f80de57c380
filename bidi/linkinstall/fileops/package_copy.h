// Copying a package file into place, or scheduling it for the next restart
// when the installed file is in use.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace linkinstall {

class SetupLog;
struct SetupState;

// 0 copied; 1 will be replaced at the next restart; 2 failed. The copy goes
// through a temporary file beside the destination that is renamed into
// place, so the destination is never left half-written.
int CopyPackageFile(const std::string& srcDir, const std::string& srcName, const std::string& dstDir,
                    const std::string& dstName, BOOL forceRestart, SetupLog& log, SetupState& state, int osCode);

// Copies the source beside the target and schedules it onto the target at
// the next restart (WININIT.INI on Windows 9x, MoveFileEx on NT).
BOOL ReplaceOnReboot(const std::string& dstDir, const std::string& dstName, const std::string& srcDir,
                     const std::string& srcName, SetupLog& log, SetupState& state, int osCode);

// Schedules the deletion of a file in use for the next restart.
BOOL DeleteOnReboot(const std::string& path, SetupLog& log, SetupState& state, int osCode);

}  // namespace linkinstall
