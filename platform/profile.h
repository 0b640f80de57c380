// Profile files (Windows ".ini" syntax) and the WIN.INI sections. A file name
// without a folder is in the Windows directory. Reads take the whole file at
// once and keep it parsed while the file stays as it was (a change by any
// process is seen by the next read). A write changes only its own lines and
// replaces the file by renaming a complete new copy over it, under a
// machine-wide lock, so readers in other processes see the old or the new
// file, never a mixture, and no write loses another's. Truncation as Windows signals it: a value cut to the buffer
// returns size - 1, a list of names (or a section) that does not fit size - 2.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

DWORD GetPrivateProfileStringA(LPCSTR app_name, LPCSTR key_name, LPCSTR default_value, LPSTR returned, DWORD size,
                               LPCSTR file_name);
UINT GetPrivateProfileIntA(LPCSTR app_name, LPCSTR key_name, INT default_value, LPCSTR file_name);
DWORD GetPrivateProfileSectionA(LPCSTR app_name, LPSTR returned, DWORD size, LPCSTR file_name);
DWORD GetPrivateProfileSectionNamesA(LPSTR returned, DWORD size, LPCSTR file_name);
// NULL value deletes the key, NULL key the section; all three NULL only flushes (FALSE, as Windows answers).
BOOL WritePrivateProfileStringA(LPCSTR app_name, LPCSTR key_name, LPCSTR value, LPCSTR file_name);
// Replaces a section with "name=value" strings, each ended by a NUL, the list by a second NUL.
BOOL WritePrivateProfileSectionA(LPCSTR app_name, LPCSTR entries, LPCSTR file_name);

DWORD GetProfileStringA(LPCSTR app_name, LPCSTR key_name, LPCSTR default_value, LPSTR returned, DWORD size);
UINT GetProfileIntA(LPCSTR app_name, LPCSTR key_name, INT default_value);
BOOL WriteProfileStringA(LPCSTR app_name, LPCSTR key_name, LPCSTR value);

namespace platform {

// The same reads and writes on a host file outside the drives (machine state).
// Values come back trimmed with surrounding quotes removed.
std::optional<std::string> ReadProfileValue(const std::filesystem::path& host_file, std::string_view section,
                                            std::string_view key);
// A null value deletes the key. False with the last error set.
bool WriteProfileValue(const std::filesystem::path& host_file, std::string_view section, std::string_view key,
                       const std::string* value);

// The value a profile gives: surrounding matching quotes (" or ') removed.
std::string_view StripProfileQuotes(std::string_view value);
// GetPrivateProfileInt's reading of a value: optional sign, decimal or 0x/0o/0b digits, up to the first other character.
UINT ParseProfileInt(std::string_view value);

}  // namespace platform
