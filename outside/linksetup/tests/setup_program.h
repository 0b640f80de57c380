// Puts linksetup where a status window or the preferences look for the
// setup program: <folder>\linkinstall.exe in the current machine root.
#pragma once

#include <string>

namespace linksetup::testing {

// Links the built linksetup as folder + "\linkinstall.exe" (folders made);
// false when it cannot.
bool PlaceSetupProgram(const std::string& windows_folder);
// Writes state/linksetup.ini of the current machine root.
bool WriteSetupScript(const std::string& text);
// state/linksetup.log of the current machine root ("" when there is none).
std::string SetupLog();

}  // namespace linksetup::testing
