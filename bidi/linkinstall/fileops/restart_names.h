// Names used to replace a file in use at the next restart.
#pragma once

#include <optional>
#include <string>

#include "platform/win_types.h"

namespace linkinstall {

class SetupLog;
struct SetupState;

// The last character one letter forward ("a"-"y" and "A"-"Y" to the next, "z"
// to "a", "Z" to "A"); any other character stays.
std::string ShiftLastLetter(const std::string& path);
// The reverse: "b"-"z" and "B"-"Z" back, "a" to "z", "A" to "Z".
std::string ShiftLastLetterBack(const std::string& path);

// Where the new copy waits until the restart: ShiftLastLetter(target) when
// that differs from the target and no file has the name, otherwise the first
// free name of target + ".~01" to ".~99". None when all are taken; no file
// other than a leftover temporary copy is ever chosen.
std::optional<std::string> RestartTemporaryName(const std::string& target);

// The path's short (8.3) form in place; a failure logs
// "Error in making short path name: " + path, sets internal and keeps the path.
BOOL MakeShortPath(std::string& path, SetupLog& log, SetupState& state);

// Adds key=value to the section without replacing an entry of that key, so
// that several "NUL" entries stand in one "Rename" section.
BOOL AppendProfileSectionEntry(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& file);

// The Windows directory's "WININIT.INI".
std::string WininitPath();

}  // namespace linkinstall
