// The task-bar icon restart: each printer named by a value under HKCU's Run
// key whose command runs that printer's trayvigil is run again.
#pragma once

#include <string_view>

namespace vigilhub {

inline constexpr const char* kRunKey = "software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kTrayVigilFile = "trayvigil.EXE";

// True when the command line's program is `program`, written bare or in
// double quotes (compared without regard to case) and followed by the end of
// the line or a blank.
bool CommandRunsProgram(std::string_view command, std::string_view program);

// Runs, shown and without waiting, every Run value whose program is the
// trayvigil of its printer's driver and model.
void RestartTrayIcons();

}  // namespace vigilhub
