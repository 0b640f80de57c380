// Puts the NetWare stand-ins where the provider looks for them, in the
// current machine root.
#pragma once

#include <string>

namespace netware::testing {

// Makes the folder (a Windows path, with its missing levels) and links the
// built nw16helper as folder + "\nw16helper.EXE"; false when it cannot.
bool PlaceHelperProgram(const std::string& windows_folder);
// Writes state/netware.ini.
bool WriteNetWareScript(const std::string& text);
// state/nw16helper.log ("" when there is none): per start, the current
// directory, a tab and the command line.
std::string HelperLog();
// Removes calwin32 and nwhelper from the system folder (a machine without a
// 32-bit NetWare client); InstallBuiltModules puts them there.
void RemoveClientLibraries();

}  // namespace netware::testing
