// Deleting an installed file while keeping the shared-library reference
// counts, and the test for the Windows 2000 language monitor.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace linkinstall {

class SetupLog;
struct SetupState;

// 0 deleted, nothing to delete, or kept; 1 will be deleted at the next
// restart; 2 the deletion failed.
int DeleteInstalledFile(const std::string& path, BOOL shared, SetupLog& log, SetupState& state, int osCode);

// Lowers the file's count under SharedDLLs; the count left (a missing or
// non-DWORD count gives 1, so that the file stays).
DWORD ReleaseSharedDll(const std::string& path);

// TRUE when an installed print monitor's "Driver" is the library (any case).
BOOL FindMonitorByDriver(const std::string& library);
// TRUE on Windows 2000 when the path is "langmon2.dll" and a monitor uses it.
BOOL IsW2kLanguageMonitorInUse(const std::string& path, int osCode);

}  // namespace linkinstall
