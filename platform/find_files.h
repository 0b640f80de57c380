// Folder searches: FindFirstFile takes a folder and a last component that may
// hold '*' and '?' (with the DOS rules: "*.*" matches every name, "*." names
// without an extension, "?" also matches nothing before a dot or the end).
// The folder is read once, and names come in a stable order without regard
// to case, "." and ".." first for a folder that is not a drive's root.
#pragma once

#include <string_view>

#include "platform/records.h"

HANDLE FindFirstFileA(LPCSTR file_name, LPWIN32_FIND_DATAA find_data);
BOOL FindNextFileA(HANDLE find_file, LPWIN32_FIND_DATAA find_data);
BOOL FindClose(HANDLE find_file);

namespace platform {

// True when a name matches a search pattern as FindFirstFile matches it.
bool MatchesFilePattern(std::string_view pattern, std::string_view name);

}  // namespace platform
